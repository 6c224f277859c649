// Every name the installer interns: what it resolves in its namespace, on standard modules or
// on file objects at the time of use, and its keywords. Each is called by the name it interns;
// where C++ reserves or defines that name (a keyword, a macro, two leading underscores or one
// and a capital), without the underscores around it and with one after it.
#pragma once
#include "api.hpp"

namespace tesselon::installer::names {

inline Name os{"os"}, sys{"sys"}, file_{"__file__"}, MEIPASS_{"_MEIPASS"};
inline Name open{"open"}, print{"print"}, add_code_after_line{"add_code_after_line"};
inline Name path{"path"}, realpath{"realpath"}, fsdecode{"fsdecode"}, dirname{"dirname"}, basename{"basename"},
    abspath{"abspath"}, join{"join"};
inline Name mkstemp{"mkstemp"}, dir{"dir"}, prefix{"prefix"}, suffix{"suffix"};
inline Name close{"close"}, remove{"remove"}, replace{"replace"}, stat{"stat"}, st_mode{"st_mode"}, S_IMODE{"S_IMODE"},
    S_ISREG_{"S_ISREG"}, sleep{"sleep"};
inline Name fstat{"fstat"}, lstat{"lstat"}, st_nlink{"st_nlink"}, st_uid{"st_uid"}, st_gid{"st_gid"}, st_dev{"st_dev"},
    st_ino{"st_ino"}, fchown{"fchown"}, fchmod{"fchmod"}, geteuid{"geteuid"}, listdir{"listdir"},
    listxattr{"listxattr"}, errno_{"errno"}, strerror{"strerror"}, add_note{"add_note"}, access{"access"},
    W_OK_{"W_OK"}, supports_effective_ids{"supports_effective_ids"}, effective_ids{"effective_ids"};
inline Name readlines{"readlines"}, read{"read"}, write{"write"}, truncate{"truncate"}, writelines{"writelines"},
    count{"count"}, endswith{"endswith"}, strip{"strip"};

}  // namespace tesselon::installer::names
