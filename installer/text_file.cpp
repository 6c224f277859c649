#include "text_file.hpp"

#include "caught.hpp"
#include "context.hpp"
#include "names.hpp"

namespace tesselon::installer {
namespace {

Ref import(const char* name) { return check(PyImport_ImportModule(name)); }

// `os.replace(tmp, path)`, tried again while the platform refuses it with PermissionError.
void replace_patiently(PyObject* os, PyObject* tmp, PyObject* path) {
    for (int attempt = 1;; ++attempt) {
        try {
            call(attr(os, names::replace), {tmp, path});
            return;
        } catch (const PyError&) {
            Caught caught;
            if (!caught.is(PyExc_PermissionError) || attempt == replace_attempts) caught.reraise();
            caught.handle([&] {
                Ref pause = floating(replace_pause);
                call(attr(import("time"), names::sleep), {pause});
            });
        }
    }
}

}  // namespace

Ref open_file(PyObject* module, PyObject* file, const char* mode) {
    Ref mode_text = text(mode);
    return call(lookup(module, names::open), {file, mode_text});
}

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref lines = Ref::borrow(Py_None);
    with(open_file(module, file_path, "r"), [&](PyObject* file) {
        lines = check(PySequence_List(call(attr(file, names::readlines), {})));
    });
    return lines;
}

void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    Ref os = lookup(module, names::os);
    Ref os_path = attr(os, names::path);
    // Bytes and path-like paths end up as text, so the temporary name can be built from them.
    Ref real = call(attr(os_path, names::realpath), {file_path});
    Ref path = call(attr(os, names::fsdecode), {real});
    Ref folder = call(attr(os_path, names::dirname), {path});
    Ref dot = text("."), tmp_suffix = text(".tmp");
    Ref name_prefix = add(call(attr(os_path, names::basename), {path}), dot);
    Ref made = call(attr(import("tempfile"), names::mkstemp), {},
                    {{names::dir, folder}, {names::prefix, name_prefix}, {names::suffix, tmp_suffix}});
    Ref fd = item(made, 0), tmp = item(made, 1);
    try {
        Ref file;
        try {
            file = open_file(module, fd, "w");
        } catch (const PyError&) {
            // Nothing owns the descriptor yet (or `open` already closed it).
            Caught caught;
            caught.handle([&] { ignoring(PyExc_OSError, [&] { call(attr(os, names::close), {fd}); }); });
            caught.reraise();
        }
        with(file, [&](PyObject* target) { call(attr(target, names::writelines), {new_lines}); });
        Ref old = call(attr(os, names::stat), {path});
        Ref mode = call(attr(import("stat"), names::S_IMODE), {attr(old, names::st_mode)});
        call(attr(os, names::chmod), {tmp, mode});
        replace_patiently(os, tmp, path);
    } catch (const PyError&) {
        Caught caught;
        caught.handle([&] { ignoring(PyExc_OSError, [&] { call(attr(os, names::remove), {tmp}); }); });
        caught.reraise();
    }
}

}  // namespace tesselon::installer
