// Line-anchored insertion: a text goes in after the first line that contains the target. The
// three operations share one frame and differ only in what they do at the anchor. Ordinary
// errors end the call with a printed line instead of reaching the caller.
#include "caught.hpp"
#include "entry_points.hpp"
#include "names.hpp"
#include "text_file.hpp"

namespace tesselon::installer {
namespace {

// Runs once the anchor line has been copied to `new_lines`, before the text follows it;
// answers how many of the lines after the anchor it has copied too, so the pass resumes
// behind them and no line stands twice.
using AtAnchor = Py_ssize_t (*)(PyObject* lines, Py_ssize_t anchor, PyObject* new_lines);

// The text takes the place of the anchor's line break.
Py_ssize_t instead_of_line_break(PyObject*, Py_ssize_t, PyObject* new_lines) {
    const Py_ssize_t last = PyList_GET_SIZE(new_lines) - 1;
    Ref line = Ref::borrow(PyList_GET_ITEM(new_lines, last));
    Ref line_feed = text("\n");
    if (truthy(call(attr(line, names::endswith), {line_feed}))) {
        Ref cut = check(PySequence_GetSlice(line, 0, -1));
        check(PyList_SetItem(new_lines, last, cut.release()));
    }
    return 0;
}

// The next `N` lines come before the text, when there are that many; else none does.
template <Py_ssize_t N>
Py_ssize_t after_next_lines(PyObject* lines, Py_ssize_t anchor, PyObject* new_lines) {
    if (anchor + N >= PyList_GET_SIZE(lines)) return 0;
    for (Py_ssize_t k = 1; k <= N; ++k) append(new_lines, Ref::borrow(PyList_GET_ITEM(lines, anchor + k)));
    return N;
}

// Written text must be a str (a subclass will do). Checked at the anchor, before anything is
// written, with the words the file's own write() would have used.
void require_text(PyObject* code_to_add) {
    if (PyUnicode_Check(code_to_add)) return;
    raise_format(PyExc_TypeError, Where::current(), "write() argument must be str, not %.50s",
                 code_to_add == Py_None ? "None" : Py_TYPE(code_to_add)->tp_name);
}

void say(PyObject* module, PyObject* line) { call(lookup(module, names::print), {line}); }

// An f-string replacement field: format(value, "").
Ref formatted(PyObject* value) { return check(PyObject_Format(value, nullptr)); }

void insert(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line, AtAnchor at_anchor) {
    Ref lines = read_lines(module, file_path);
    if (lines.get() == Py_None) {
        // Nothing was read: the interpreter's TypeError for len(None).
        PyObject_Length(lines);
        raise_current(Where::current());
    }
    Ref new_lines = new_list();
    bool found = false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
        Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        append(new_lines, line);
        if (contains(line, target_line) && !found) {
            require_text(code_to_add);
            i += at_anchor(lines, i, new_lines);
            append(new_lines, code_to_add);
            found = true;
        }
    }
    if (!found) {
        Ref message = check(
            PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.", formatted(target_line).get()));
        say(module, message);
        return;
    }
    rewrite(module, file_path, new_lines);
}

Ref reporting_errors(PyObject* module, PyObject* const* args, AtAnchor at_anchor) {
    if (auto caught = catching(PyExc_Exception, [&] { insert(module, args[0], args[1], args[2], at_anchor); }))
        caught->handle([&] {
            Ref message = check(PyUnicode_FromFormat("An error occurred: %U", formatted(caught->exception()).get()));
            say(module, message);
        });
    return Ref::borrow(Py_None);
}

}  // namespace

Ref add_code_after_line(PyObject* module, PyObject* const* args) {
    return reporting_errors(module, args, instead_of_line_break);
}

Ref add_code_after_two_lines(PyObject* module, PyObject* const* args) {
    return reporting_errors(module, args, after_next_lines<1>);
}

Ref add_code_after_three_lines(PyObject* module, PyObject* const* args) {
    return reporting_errors(module, args, after_next_lines<3>);
}

}  // namespace tesselon::installer
