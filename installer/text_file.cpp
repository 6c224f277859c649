#include "text_file.hpp"

#include "caught.hpp"
#include "context.hpp"
#include "names.hpp"

namespace tesselon::installer {
namespace {

Ref import(const char* name) { return check(PyImport_ImportModule(name)); }

// `os.<name>`, with `os` resolved in the namespace at this moment: the host's own code (its
// `open`, its file objects) runs between the steps of a rewrite and may rebind it.
Ref os_function(PyObject* module, const Name& name) { return attr(lookup(module, names::os), name); }
Ref os_path_function(PyObject* module, const Name& name) {
    return attr(attr(lookup(module, names::os), names::path), name);
}

// `os.replace(tmp, path)`, tried again while the platform refuses it with PermissionError.
void replace_patiently(PyObject* module, PyObject* tmp, PyObject* path) {
    for (int attempt = 1;; ++attempt) {
        try {
            call(os_function(module, names::replace), {tmp, path});
            return;
        } catch (const PyError&) {
            Caught caught;
            if (!caught.is(PyExc_PermissionError) || attempt == replace_attempts) caught.reraise();
            caught.handle([&] {
                Ref sleep = attr(import("time"), names::sleep);
                Ref pause = floating(replace_pause);
                call(sleep, {pause});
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
    // Each callee is resolved before its arguments are computed, as Python evaluates
    // `os.fsdecode(os.path.realpath(file_path))`. Bytes and path-like paths end up as text, so
    // the temporary name can be built from them.
    Ref fsdecode = os_function(module, names::fsdecode);
    Ref real = call(os_path_function(module, names::realpath), {file_path});
    Ref path = call(fsdecode, {real});
    Ref mkstemp = attr(import("tempfile"), names::mkstemp);
    Ref folder = call(os_path_function(module, names::dirname), {path});
    Ref dot = text("."), tmp_suffix = text(".tmp");
    Ref name_prefix = add(call(os_path_function(module, names::basename), {path}), dot);
    Ref made = call(mkstemp, {}, {{names::dir, folder}, {names::prefix, name_prefix}, {names::suffix, tmp_suffix}});
    Ref fd = item(made, 0), tmp = item(made, 1);
    try {
        Ref file;
        try {
            file = open_file(module, fd, "w");
        } catch (const PyError&) {
            // Nothing owns the descriptor yet (or `open` already closed it).
            Caught caught;
            caught.handle([&] { ignoring(PyExc_OSError, [&] { call(os_function(module, names::close), {fd}); }); });
            caught.reraise();
        }
        with(file, [&](PyObject* target) { call(attr(target, names::writelines), {new_lines}); });
        // os.chmod(tmp, stat.S_IMODE(os.stat(path).st_mode))
        Ref chmod = os_function(module, names::chmod);
        Ref imode = attr(import("stat"), names::S_IMODE);
        Ref old = call(os_function(module, names::stat), {path});
        Ref mode = call(imode, {attr(old, names::st_mode)});
        call(chmod, {tmp, mode});
        replace_patiently(module, tmp, path);
    } catch (const PyError&) {
        Caught caught;
        caught.handle([&] { ignoring(PyExc_OSError, [&] { call(os_function(module, names::remove), {tmp}); }); });
        caught.reraise();
    }
}

}  // namespace tesselon::installer
