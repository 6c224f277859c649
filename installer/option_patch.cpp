#include "option_patch.hpp"

#include "caught.hpp"
#include "names.hpp"
#include "text_file.hpp"

namespace tesselon::installer {
namespace {

// The option line, on a line of its own at the selector's indentation.
constexpr const char option_text[] =
    "\n"
    "                                            "
    "<option value=\"Tesselon\">Tesselon</option>"
    "\n";
static_assert(sizeof option_text - 1 == 1 + 44 + 42 + 1);
// The Overmark option line of the host's selector; the trailing blank is part of it.
constexpr const char anchor[] = "<option value=\"Overmark\">Overmark</option> ";

void set(PyObject* module, const char* name, PyObject* value) { check(PyModule_AddObjectRef(module, name, value)); }

// Whether the page already holds the option line (an earlier start patched it, in a host whose
// unpack folder persists): some line that is the option element alone, whatever white space
// surrounds it. The element in a comment, a script or another option's label does not count.
// A page that cannot be read counts as not patched: the insertion then reports why.
bool already_listed(PyObject* module, PyObject* page, PyObject* code1) {
    bool listed = false;
    ignoring(PyExc_Exception, [&] {
        Ref lines = read_lines(module, page);
        if (lines.get() == Py_None) return;
        Ref option = call(attr(code1, names::strip), {});
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()) && !listed; ++i) {
            Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
            listed = equal(call(attr(line, names::strip), {}), option);
        }
    });
    return listed;
}

}  // namespace

void patch_host_page(PyObject* module) {
    Ref code1 = text(option_text);
    set(module, "code1", code1);
    // A frozen host unpacks its page into the folder `sys._MEIPASS` names; otherwise it lies beside us.
    Ref sys = lookup(module, names::sys);
    Ref os_path = attr(lookup(module, names::os), names::path);
    Ref here = call(attr(os_path, names::abspath), {lookup(module, names::file_)});
    Ref fallback = call(attr(os_path, names::dirname), {here});
    Ref base_path = attr_or(sys, names::MEIPASS_, std::move(fallback));
    set(module, "base_path", base_path);
    Ref page_name = text("index.html");
    Ref file_path_html = call(attr(os_path, names::join), {base_path, page_name});
    set(module, "file_path_html", file_path_html);
    if (already_listed(module, file_path_html, code1)) return;
    Ref target = text(anchor);
    call(lookup(module, names::add_code_after_line), {file_path_html, code1, target});
}

}  // namespace tesselon::installer
