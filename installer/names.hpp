// Names the installer resolves in its namespace, on standard modules or on file objects at the
// time of use.
#pragma once
#include "api.hpp"

namespace tesselon::installer::names {

inline Name os{"os"}, sys{"sys"}, file{"__file__"}, meipass{"_MEIPASS"};
inline Name open{"open"}, print{"print"}, add_code_after_line{"add_code_after_line"};
inline Name path{"path"}, realpath{"realpath"}, fsdecode{"fsdecode"}, dirname{"dirname"}, basename{"basename"},
    abspath{"abspath"}, join{"join"};
inline Name mkstemp{"mkstemp"}, dir{"dir"}, prefix{"prefix"}, suffix{"suffix"};
inline Name close{"close"}, remove{"remove"}, replace{"replace"}, chmod{"chmod"}, stat{"stat"}, st_mode{"st_mode"},
    S_IMODE{"S_IMODE"}, sleep{"sleep"};
inline Name readlines{"readlines"}, read{"read"}, writelines{"writelines"}, count{"count"}, endswith{"endswith"};

}  // namespace tesselon::installer::names
