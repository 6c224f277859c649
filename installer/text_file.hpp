// Text files as the host's own Python code handles them: opened through the `open` that the
// namespace sees (default encoding, universal newlines, platform line endings), read whole,
// and rewritten whole, a failed rewrite leaving the old content.
#pragma once
#include "api.hpp"

namespace tesselon::installer {

// `open(file, mode)` through the namespace.
Ref open_file(PyObject* module, PyObject* file, const char* mode);

// `with open(file_path, "r") as file: return list(file.readlines())`. None when the file
// object's __exit__ swallowed an error of the reading, as that function would return.
Ref read_lines(PyObject* module, PyObject* file_path);

// Puts `new_lines` (a list of text lines) in place of the file's content and changes nothing
// else that writing into the file would keep. Where a new file can take its place unnoticed
// (a regular file with one name, that the caller may write, without extended attributes, in
// a folder of the caller's that no other user may write and that takes a new file of that
// name and owner), the lines go to a temporary file beside the real one (a symlink is followed
// to its target), which is given the old file's owner and permission bits through its
// descriptor and then replaces it, if its name still names it; a replace refused with
// PermissionError (on Windows, while another process holds the file open) is tried again
// after a short pause, and on any failure the temporary file is removed. A name that no longer
// names the temporary file, or that cannot be replaced (refused after the last try, or a mount
// point of its own), is written in place instead. Otherwise the file is opened for writing as
// the plain rewrite opens it, so it refuses what that would refuse, with the same error; the
// old bytes of a regular file are put back if the writing fails. Either way the error goes on,
// unless the old bytes could not go back and are lost: then an OSError says so, naming the
// file. In a folder that no other user may write, what killed rewrites of this file left
// (regular files of the temporary name's pattern) is removed first.
void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines);

// How often the replace is tried, and the pause between two tries in seconds.
inline constexpr int replace_attempts = 10;
inline constexpr double replace_pause = 0.05;

}  // namespace tesselon::installer
