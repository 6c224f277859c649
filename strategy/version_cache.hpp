// The checks that the mirror may stand in, kept while nothing that they read has changed: the
// interpreter's version tags of the dicts and the type they read tell.
#pragma once
#include "api.hpp"

namespace tesselon::version_cache {

// `checks(module)`, which reads the module's dict, the builtins and the random machinery
// (random_machinery.hpp). While none of them has changed since the checks last held, they hold
// still and are not run again: the version tags of those dicts, of random's and of the
// instance's, and the type's, tell (see the definition).
bool holds(PyObject* module, bool (*checks)(PyObject* module));

}  // namespace tesselon::version_cache
