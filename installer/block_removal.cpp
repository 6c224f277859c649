// Block removal: a block starts at a line holding a marker and runs while the running count
// of opening minus closing tokens stays above zero. One algorithm for both operations, with
// `div` tags for the page and braces for the script. Errors reach the caller.
#include "entry_points.hpp"
#include "iteration.hpp"
#include "names.hpp"
#include "text_file.hpp"

namespace tesselon::installer {
namespace {

struct Tokens {
    const char* opening;
    const char* closing;
};

// `any(marker in line for marker in start_markers)`: the markers are walked afresh for every
// line and the walk stops at the first one found. The walk runs no Python code of its own, so
// it lets Ctrl-C end a collection of markers that never ends.
bool starts_block(PyObject* line, PyObject* start_markers) {
    Ref markers = iterate(start_markers);
    while (Ref marker = next_item(markers)) {
        if (contains(line, marker)) return true;
        check_signals();
    }
    return false;
}

Ref tally(PyObject* line, PyObject* token) { return call(attr(line, names::count), {token}); }

Ref delete_blocks(PyObject* module, PyObject* file_path, PyObject* start_markers, const Tokens& tokens) {
    Ref lines = read_lines(module, file_path);
    if (lines.get() == Py_None) {
        // Nothing was read: the interpreter's TypeError for iterating over None.
        Ref never = Ref::steal(PyObject_GetIter(lines));
        raise_current(Where::current());
    }
    Ref new_lines = new_list();
    Ref opening = text(tokens.opening), closing = text(tokens.closing), zero = integer(0);
    bool in_block = false;
    Ref open_count = zero.copy();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
        Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        if (starts_block(line, start_markers)) {
            in_block = true;
            open_count = zero.copy();
        }
        if (in_block) {
            open_count = add(open_count, subtract(tally(line, opening), tally(line, closing)));
            if (less_equal(open_count, zero)) in_block = false;
            continue;
        }
        append(new_lines, line);
    }
    rewrite(module, file_path, new_lines);
    return Ref::borrow(Py_None);
}

}  // namespace

Ref delete_blocks_from_html_file(PyObject* module, PyObject* const* args) {
    return delete_blocks(module, args[0], args[1], {"<div", "</div>"});
}

Ref delete_blocks_from_js_file(PyObject* module, PyObject* const* args) {
    return delete_blocks(module, args[0], args[1], {"{", "}"});
}

}  // namespace tesselon::installer
