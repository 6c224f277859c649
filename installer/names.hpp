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
inline Name close{"close"}, remove{"remove"}, replace{"replace"}, stat{"stat"}, st_mode{"st_mode"},
    S_IMODE{"S_IMODE"}, s_isreg{"S_ISREG"}, sleep{"sleep"};
inline Name descriptor_stat{"fstat"}, link_stat{"lstat"}, st_nlink{"st_nlink"}, st_uid{"st_uid"}, st_gid{"st_gid"},
    st_dev{"st_dev"}, st_ino{"st_ino"}, descriptor_chown{"fchown"}, descriptor_chmod{"fchmod"}, geteuid{"geteuid"},
    listdir{"listdir"}, listxattr{"listxattr"}, error_number{"errno"}, strerror{"strerror"}, add_note{"add_note"},
    access{"access"}, w_ok{"W_OK"}, supports_effective_ids{"supports_effective_ids"}, effective_ids{"effective_ids"};
inline Name readlines{"readlines"}, read{"read"}, write{"write"}, file_truncate{"truncate"}, writelines{"writelines"},
    count{"count"}, endswith{"endswith"}, strip{"strip"};

}  // namespace tesselon::installer::names
