// Which code screens the draws (draws.hpp): the one TESSELON_DRAW names, for the tests of each
// path, else the fastest this processor offers.
#pragma once
#include "api.hpp"
#include "draws.hpp"

namespace tesselon::draws {

// Read at import: a name of no path, or of one this processor lacks, fails the import with
// ImportError.
Path requested_path(Where where = Where::current());

}  // namespace tesselon::draws
