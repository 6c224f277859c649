// The Tesselon_installer module: what the host's interpreter sees when it imports it.
#include "entry_points.hpp"
#include "module.hpp"
#include "option_patch.hpp"

namespace tesselon::installer {
namespace {

// Parameter lists, in positional order; every parameter is required.
constexpr const char* insertion_params[] = {"file_path", "code_to_add", "target_line"};
constexpr const char* removal_params[] = {"file_path", "start_markers"};

constexpr Signature after_line_sig{"Tesselon_installer.add_code_after_line", insertion_params};
constexpr Signature after_two_sig{"Tesselon_installer.add_code_after_two_lines", insertion_params};
constexpr Signature after_three_sig{"Tesselon_installer.add_code_after_three_lines", insertion_params};
constexpr Signature html_sig{"Tesselon_installer.delete_blocks_from_html_file", removal_params};
constexpr Signature js_sig{"Tesselon_installer.delete_blocks_from_js_file", removal_params};

// The insertion functions carry only their text signature, so their __doc__ is None; the
// removal functions keep their documentation exactly, indentation included.
PyMethodDef functions[] = {
    method<after_line_sig, add_code_after_line>("add_code_after_line(file_path, code_to_add, target_line)\n--\n\n"),
    method<after_two_sig, add_code_after_two_lines>(
        "add_code_after_two_lines(file_path, code_to_add, target_line)\n--\n\n"),
    method<after_three_sig, add_code_after_three_lines>(
        "add_code_after_three_lines(file_path, code_to_add, target_line)\n--\n\n"),
    method<html_sig, delete_blocks_from_html_file>(
        "delete_blocks_from_html_file(file_path, start_markers)\n--\n\n"
        "\n"
        "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
        "    until the corresponding closing tag.\n"
        "    \n"
        "    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
        "    "),
    method<js_sig, delete_blocks_from_js_file>(
        "delete_blocks_from_js_file(file_path, start_markers)\n--\n\n"
        "\n"
        "    Removes all blocks of code in a file starting with any marker in start_markers until the next "
        "closing brace.\n"
        "    \n"
        "    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
        "    "),
};

// Runs once per process, on the first import that gets this far. The namespace is filled in
// the order a reader of the module would meet the names: the standard modules, the five
// functions, the version, then what the patch computes.
void exec_module(PyObject* module) {
    start_namespace(module, {"os", "sys"});
    for (PyMethodDef& def : functions) add_function(module, def);
    add_version(module);
    patch_host_page(module);
}

constinit ProcessModule installer_module{"init Tesselon_installer", exec_module};

}  // namespace
}  // namespace tesselon::installer

PyMODINIT_FUNC PyInit_Tesselon_installer() {
    return tesselon::init_process_module<tesselon::installer::installer_module>("Tesselon_installer");
}
