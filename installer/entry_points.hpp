// Bodies of the module's functions, as the entry-point wrapper calls them: `module` is the
// Tesselon_installer module, `args` the bound arguments in parameter order (borrowed).
#pragma once
#include "api.hpp"

namespace tesselon::installer {

Ref add_code_after_line(PyObject* module, PyObject* const* args);
Ref add_code_after_two_lines(PyObject* module, PyObject* const* args);
Ref add_code_after_three_lines(PyObject* module, PyObject* const* args);

Ref delete_blocks_from_html_file(PyObject* module, PyObject* const* args);
Ref delete_blocks_from_js_file(PyObject* module, PyObject* const* args);

}  // namespace tesselon::installer
