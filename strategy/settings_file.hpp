// The wait count of a live session, taken from the host's settings file when asked for.
#pragma once
#include "api.hpp"

namespace tesselon::settings_file {

// `number` itself unless it equals 0; otherwise the wait count of the record in the host's
// settings file, which this consumes (the file is emptied after the first read). While the
// file holds nothing, it is read again after a short sleep through the namespace's `time`.
Ref wait_count(PyObject* module, PyObject* number);

}  // namespace tesselon::settings_file
