#include "draw_path.hpp"

namespace tesselon::draws {

Path requested_path(Where where) {
    Ref requested = environment("TESSELON_DRAW", where);
    const char* request = PyUnicode_AsUTF8(requested);
    if (!request) raise_current(where);
    Path path = best();
    if (*request && (!named(request, path) || !available(path)))
        raise_format(PyExc_ImportError, where,
                     "TESSELON_DRAW=%S: not a drawing path of this processor "
                     "(scalar, sse2, avx2)",
                     requested.get());
    return path;
}

}  // namespace tesselon::draws
