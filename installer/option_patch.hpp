// The patch that importing the module applies to the host's page.
#pragma once
#include "api.hpp"

namespace tesselon::installer {

// Sets code1, base_path and file_path_html in the namespace, then puts the strategy's option
// line after the Overmark option of the page, unless the page holds that line already.
void patch_host_page(PyObject* module);

}  // namespace tesselon::installer
