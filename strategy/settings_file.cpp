// The host's settings file: where it lies, how it is read, and the wait count it holds.
#include "settings_file.hpp"

#include "context.hpp"
#include "entry_points.hpp"
#include "host.hpp"
#include "names.hpp"

namespace tesselon {
namespace {

// `with open(file_path, "r") as file: return json.load(file)`: the file is closed on every
// way out, also when the document does not decode. A manager that swallows the failure ends
// the with-statement, and the function then ends without a value.
Ref load_document(PyObject* m, PyObject* file_path) {
    Ref mode = text("r");
    Ref manager = call(lookup(m, names::open), {file_path, mode});
    Ref document = Ref::borrow(Py_None);
    with(manager, [&](PyObject* file) { document = call(attr(lookup(m, names::json), names::load), {file}); });
    return document;
}

Ref read_settings(PyObject* m, PyObject* file_path) { return call(lookup(m, names::read_data_from_file), {file_path}); }

// open(file_path, "w").close(): truncates the file to zero bytes, writing nothing.
void empty_file(PyObject* m, PyObject* file_path) {
    Ref mode = text("w");
    Ref handle = call(lookup(m, names::open), {file_path, mode});
    call(attr(handle, names::close), {});
}

// The raw value of the record's `wait` as a count: the blanks the host's page writes for
// "no wait" count as 0, anything else goes through `int`.
Ref count_of(PyObject* m, PyObject* raw) {
    Ref space = text(" "), empty = text("");
    if (equal(raw, Py_False) || equal(raw, space) || equal(raw, empty) || equal(raw, Py_None)) return integer(0);
    return call(lookup(m, names::int_), {raw});
}

}  // namespace

namespace settings_file {

Ref wait_count(PyObject* m, PyObject* number) {
    Ref zero = integer(0);
    if (!equal(number, zero)) return Ref::borrow(number);

    // `os.path.join` is resolved before `os.getenv` is asked, as the host's Python evaluates a
    // callee before its arguments.
    Ref join_folder = attr(attr(lookup(m, names::os), names::path), names::join);
    Ref variable = text("APPDATA");
    Ref appdata = call(attr(lookup(m, names::os), names::getenv), {variable});
    Ref folder_name = text("Parlaywise_Roulette");
    Ref folder_path = call(join_folder, {appdata, folder_name});
    call(attr(lookup(m, names::os), names::makedirs), {folder_path}, {{names::exist_ok, Py_True}});
    Ref join_file = attr(attr(lookup(m, names::os), names::path), names::join);
    Ref file_name = text("form_data.txt");
    Ref file_path = call(join_file, {folder_path, file_name});

    Ref data = read_settings(m, file_path);
    // Emptied at once so each record is consumed once; a record found by the polling below
    // stays in the file.
    empty_file(m, file_path);
    // Compared by equality, as the host's own code does. The sleep goes through the
    // namespace's `time`, which releases the interpreter while the host writes the file.
    while (equal(data, Py_None)) {
        check_signals();
        host::sleep(m, 0.05);
        data = read_settings(m, file_path);
    }
    Ref raw = call(lookup(m, names::process_data), {data});
    return count_of(m, raw);
}

}  // namespace settings_file

Ref read_data_from_file(PyObject* module, PyObject* const* args) {
    PyObject* file_path = args[0];
    Ref info = call(attr(lookup(module, names::os), names::stat), {file_path});
    Ref zero = integer(0);
    if (equal(attr(info, names::st_size), zero)) return Ref::borrow(Py_None);
    return load_document(module, file_path);
}

Ref process_data(PyObject*, PyObject* const* args) {
    Ref key = text("wait");
    return call(attr(args[0], names::get), {key});
}

}  // namespace tesselon
