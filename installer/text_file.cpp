#include "text_file.hpp"

#include "caught.hpp"
#include "context.hpp"
#include "iteration.hpp"
#include "names.hpp"

#include <cerrno>
#include <initializer_list>

namespace tesselon::installer {
namespace {

Ref import(const char* name) { return check(PyImport_ImportModule(name)); }

// `os.<name>`, with `os` resolved in the namespace at this moment: the host's own code (its
// `open`, its file objects) runs between the steps of a rewrite and may rebind it.
Ref os_function(PyObject* module, const Name& name) { return attr(lookup(module, names::os), name); }
Ref os_path_function(PyObject* module, const Name& name) {
    return attr(attr(lookup(module, names::os), names::path), name);
}
// `getattr(os, name, None)`, for the functions some platforms lack; null when absent.
Ref os_optional(PyObject* module, const Name& name) { return attr_or(lookup(module, names::os), name, Ref()); }

// Whether the caught OSError carries one of these error numbers.
bool error_number_in(const Caught& caught, std::initializer_list<int> codes) {
    Ref code = attr(caught.exception(), names::errno_);
    for (int known : codes)
        if (equal(code, integer(known))) return true;
    return false;
}

bool is_regular(PyObject* status) {
    Ref regular = attr(import("stat"), names::S_ISREG_);
    return truthy(call(regular, {attr(status, names::st_mode)}));
}

// `stat.S_IMODE(status.st_mode)`.
Ref permission_bits(PyObject* status) {
    Ref imode = attr(import("stat"), names::S_IMODE);
    return call(imode, {attr(status, names::st_mode)});
}

// `with file: file.writelines(new_lines)`.
void write_lines(PyObject* file, PyObject* new_lines) {
    with(file, [&](PyObject* target) { call(attr(target, names::writelines), {new_lines}); });
}

// Whether the file carries extended attributes that a new file would lack. A platform without
// os.listxattr has none to lose; a file system that keeps none answers ENOTSUP; any other
// failure to tell counts as having some.
bool has_extended_attributes(PyObject* module, PyObject* path) {
    Ref listxattr = os_optional(module, names::listxattr);
    if (!listxattr) return false;
    bool some = false;
    if (auto caught = catching(PyExc_OSError, [&] { some = truthy(call(listxattr, {path})); }))
        return !error_number_in(*caught, {ENOTSUP, EOPNOTSUPP});
    return some;
}

// Whether a new file renamed over `path` keeps what writing into it keeps: a regular file with
// one name, that the caller may write (a rename asks only the folder), without extended
// attributes. The owner and the permission bits are seen to once the new file exists.
bool replaceable(PyObject* module, PyObject* path, PyObject* old) {
    if (!is_regular(old)) return false;
    Ref one = integer(1);
    if (!equal(attr(old, names::st_nlink), one)) return false;
    // Asked with the effective ids where the platform can, as opening for writing would be.
    Ref access = os_function(module, names::access);
    Ref effective =
        Ref::borrow(contains(os_function(module, names::supports_effective_ids), access) ? Py_True : Py_False);
    Ref writable = os_function(module, names::W_OK_);
    if (!truthy(call(access, {path, writable}, {{names::effective_ids, effective}}))) return false;
    return !has_extended_attributes(module, path);
}

// Whether no other user can change the folder's entries: it belongs to the caller and lets
// neither its group nor others write it (an access list that lets more users write it shows in
// the group bits). Where the platform has no owners to tell (no os.geteuid: Windows), a folder
// is taken as it is.
bool folder_is_ours(PyObject* module, PyObject* folder) {
    Ref geteuid = os_optional(module, names::geteuid);
    if (!geteuid) return true;
    Ref status;
    if (!ignoring(PyExc_OSError, [&] { status = call(os_function(module, names::stat), {folder}); })) return false;
    Ref owner = attr(status, names::st_uid);
    Ref caller = call(geteuid, {});
    if (!equal(owner, caller)) return false;
    Ref others_write = integer(020 | 002);  // stat.S_IWGRP | stat.S_IWOTH
    return !truthy(check(PyNumber_And(attr(status, names::st_mode), others_write)));
}

// How our temporary files' names end.
constexpr const char* temporary_suffix = ".tmp";

// tempfile's random names: eight of these characters, between the prefix and the suffix.
constexpr Py_ssize_t random_part = 8;
bool random_name_character(Py_UCS4 c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// `text.startswith(part)` (direction -1) or `text.endswith(part)` (+1), both str.
bool matches_at_end(PyObject* text_object, PyObject* part, int direction) {
    const Py_ssize_t found = PyUnicode_Tailmatch(text_object, part, 0, PY_SSIZE_T_MAX, direction);
    if (found < 0) raise_current(Where::current());
    return found == 1;
}

// Whether `name` is one that tempfile.mkstemp(prefix=prefix, suffix=".tmp") makes.
bool is_temporary_name(PyObject* name, PyObject* prefix) {
    if (!PyUnicode_Check(name)) return false;
    const Py_ssize_t start = PyUnicode_GetLength(prefix);
    if (start < 0) raise_current(Where::current());
    Ref suffix = text(temporary_suffix);
    if (PyUnicode_GetLength(name) != start + random_part + PyUnicode_GetLength(suffix)) return false;
    if (!matches_at_end(name, prefix, -1) || !matches_at_end(name, suffix, +1)) return false;
    for (Py_ssize_t i = start; i < start + random_part; ++i)
        if (!random_name_character(PyUnicode_ReadChar(name, i))) return false;
    return true;
}

// Removes the temporary files that rewrites of this file left behind when they were killed:
// regular files of our name pattern, the caller's or with the file's owner (that the new file
// had been given). Called only for a folder no one else can change: there no one else can
// have made such a name. Whatever cannot be cleared now stays for the next rewrite.
void clear_leftovers(PyObject* module, PyObject* folder, PyObject* prefix, PyObject* old) {
    Ref entries;
    if (!ignoring(PyExc_OSError, [&] { entries = call(os_function(module, names::listdir), {folder}); })) return;
    Ref geteuid = os_optional(module, names::geteuid);
    Ref owners;
    if (geteuid) {
        Ref caller = call(geteuid, {});
        Ref page_owner = attr(old, names::st_uid);
        owners = check(PyTuple_Pack(2, caller.get(), page_owner.get()));
    }
    Ref walk = iterate(entries);
    while (Ref name = next_item(walk)) {
        if (!is_temporary_name(name, prefix)) continue;
        Ref leftover = call(os_path_function(module, names::join), {folder, name});
        ignoring(PyExc_OSError, [&] {
            Ref status = call(os_function(module, names::lstat), {leftover});
            if (!is_regular(status)) return;
            if (owners && !contains(owners, attr(status, names::st_uid))) return;
            call(os_function(module, names::remove), {leftover});
        });
    }
}

// A new file beside the real one, still open, with its status as made.
struct Replacement {
    Ref fd, tmp, made;
    explicit operator bool() const noexcept { return bool(tmp); }
};

// Whether the name `tmp` still names the regular file that `made` describes.
bool still_names(PyObject* module, PyObject* tmp, PyObject* made) {
    Ref status;
    if (!ignoring(PyExc_OSError, [&] { status = call(os_function(module, names::lstat), {tmp}); })) return false;
    if (!is_regular(status)) return false;
    Ref device = attr(status, names::st_dev), inode = attr(status, names::st_ino);
    Ref made_device = attr(made, names::st_dev), made_inode = attr(made, names::st_ino);
    return equal(device, made_device) && equal(inode, made_inode);
}

// Removes our temporary file, and nothing another program may have put in its name's place.
// Before the new file's status is known, the name was made an instant ago in a folder no one
// else can change.
void remove_temporary(PyObject* module, PyObject* tmp, PyObject* made) {
    if (made && !still_names(module, tmp, made)) return;
    ignoring(PyExc_OSError, [&] { call(os_function(module, names::remove), {tmp}); });
}

void discard(PyObject* module, const Replacement& replacement) {
    ignoring(PyExc_OSError, [&] { call(os_function(module, names::close), {replacement.fd}); });
    remove_temporary(module, replacement.tmp, replacement.made);
}

// Gives the new file the old one's owner, group and permission bits through its descriptor,
// never through its name, which could name another file by then; whether that could be done.
// Without os.fchmod (Windows) only a new file that has the old one's bits already will do.
bool made_as(PyObject* module, const Replacement& replacement, PyObject* old) {
    Ref uid = attr(old, names::st_uid), gid = attr(old, names::st_gid);
    if (!(equal(attr(replacement.made, names::st_uid), uid) && equal(attr(replacement.made, names::st_gid), gid))) {
        Ref fchown = os_optional(module, names::fchown);
        if (!fchown || !ignoring(PyExc_OSError, [&] { call(fchown, {replacement.fd, uid, gid}); })) return false;
    }
    Ref mode = permission_bits(old);
    Ref fchmod = os_optional(module, names::fchmod);
    if (!fchmod) return equal(permission_bits(replacement.made), mode);
    call(fchmod, {replacement.fd, mode});
    return true;
}

// The new file in `folder`, or none when it cannot be made as the old one is: a name that does
// not fit, a folder that refuses it, an owner the caller cannot give away, bits that cannot be
// set.
Replacement replacement(PyObject* module, PyObject* folder, PyObject* prefix, PyObject* old) {
    Ref mkstemp = attr(import("tempfile"), names::mkstemp);
    Ref tmp_suffix = text(temporary_suffix);
    Ref made;
    if (!ignoring(PyExc_OSError, [&] {
            made = call(mkstemp, {}, {{names::dir, folder}, {names::prefix, prefix}, {names::suffix, tmp_suffix}});
        }))
        return {};
    Replacement replacement{item(made, 0), item(made, 1), Ref()};
    bool ready;
    try {
        replacement.made = call(os_function(module, names::fstat), {replacement.fd});
        ready = made_as(module, replacement, old);
    } catch (const PyError&) {
        Caught caught;
        caught.handle([&] { discard(module, replacement); });
        caught.reraise();
    }
    if (ready) return replacement;
    discard(module, replacement);
    return {};
}

// `os.replace(tmp, path)`, tried again while the platform refuses it with PermissionError.
void replace_patiently(PyObject* module, PyObject* tmp, PyObject* path) {
    for (int attempt = 1;; ++attempt) {
        try {
            call(os_function(module, names::replace), {tmp, path});
            return;
        } catch (const PyError&) {
            Caught caught;
            if (!caught.is(PyExc_PermissionError) || attempt == replace_attempts) caught.reraise();
            caught.handle([&] {
                Ref sleep = attr(import("time"), names::sleep);
                Ref pause = floating(replace_pause);
                call(sleep, {pause});
            });
        }
    }
}

// Whether a failed replace means that this name cannot be replaced, though the file may still
// be written: the platform refuses it (an append-only file; on Windows, a file another process
// holds open without leave to delete it), or the name is a mount point of its own (a single
// file bind-mounted into a container), from this file system or another.
bool cannot_be_replaced(const Caught& caught) {
    if (caught.is(PyExc_PermissionError)) return true;
    return caught.is(PyExc_OSError) && error_number_in(caught, {EBUSY, EXDEV});
}

// Whether the new file took the old one's place. A name that no longer names the new file is
// left as it is, and a name that cannot be replaced (once the platform has refused to the end)
// gets the new file removed: either answers false, and written in place, the file then takes
// the content or refuses it as the plain rewrite would, with an error naming the file.
bool rewrite_by_rename(PyObject* module, const Replacement& made, PyObject* path, PyObject* new_lines) {
    bool replaced = false;
    try {
        Ref file;
        try {
            file = open_file(module, made.fd, "w");
        } catch (const PyError&) {
            // Nothing owns the descriptor yet (or `open` already closed it).
            Caught caught;
            caught.handle(
                [&] { ignoring(PyExc_OSError, [&] { call(os_function(module, names::close), {made.fd}); }); });
            caught.reraise();
        }
        write_lines(file, new_lines);
        if (!still_names(module, made.tmp, made.made)) return false;
        try {
            replace_patiently(module, made.tmp, path);
            replaced = true;
        } catch (const PyError&) {
            Caught caught;
            if (!cannot_be_replaced(caught)) caught.reraise();
        }
    } catch (const PyError&) {
        Caught caught;
        caught.handle([&] { remove_temporary(module, made.tmp, made.made); });
        caught.reraise();
    }
    if (!replaced) remove_temporary(module, made.tmp, made.made);
    return replaced;
}

// `io.open(file_path, mode)`: the interpreter's own, whatever the host's `open` does.
Ref open_binary(PyObject* file_path, const char* mode) {
    Ref mode_text = text(mode);
    return call(attr(import("io"), names::open), {file_path, mode_text});
}

// `with io.open(file_path, "r+b") as file: file.write(kept); file.truncate()`: neither
// emptied first nor created anew.
void put_back(PyObject* file_path, PyObject* kept) {
    with(open_binary(file_path, "r+b"), [&](PyObject* file) {
        call(attr(file, names::write), {kept});
        call(attr(file, names::truncate), {});
    });
}

// Whether the file holds the old bytes yet: a writing refused at the opening left it as it was.
bool holds(PyObject* file_path, PyObject* kept) {
    Ref content;
    if (!ignoring(PyExc_OSError, [&] {
            with(open_binary(file_path, "rb"), [&](PyObject* file) { content = call(attr(file, names::read), {}); });
        }))
        return false;
    return equal(content, kept);
}

// Says that the old bytes could not go back after `error` ended the writing, since `failure`
// ended the putting back: an ordinary error becomes an OSError that says so, naming the file,
// caused by it (with its error number where it has one, else the put-back's); an interrupt goes
// on as it is, with the same words as a note.
void not_restored(PyObject* error, PyObject* failure, PyObject* path) {
    Ref words = check(PyUnicode_FromFormat("%R could not be restored and may be incomplete", path));
    if (!PyErr_GivenExceptionMatches(error, PyExc_Exception)) {
        call(attr(error, names::add_note), {words});
        return;
    }
    bool numbered = false;
    if (PyErr_GivenExceptionMatches(error, PyExc_OSError)) numbered = attr(error, names::errno_).get() != Py_None;
    Ref code = attr(numbered ? error : failure, names::errno_);
    Ref reason = numbered ? attr(error, names::strerror) : check(PyObject_Str(error));
    Ref message =
        truthy(reason)
            ? check(PyUnicode_FromFormat("%U; %U", check(PyObject_Format(reason, nullptr)).get(), words.get()))
            : words.copy();
    Ref raised = code.get() == Py_None ? call(PyExc_OSError, {message}) : call(PyExc_OSError, {code, message});
    // `raise raised from error`, with the put-back's failure, being handled, as its context.
    PyException_SetCause(raised, Py_NewRef(error));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.get())), raised);
    raise_current(Where::current());
}

// Puts the old bytes back after `error` ended the writing, and says so when even that fails and
// the file no longer holds them.
void restore(PyObject* file_path, PyObject* path, PyObject* kept, PyObject* error) {
    if (auto failure = catching(PyExc_OSError, [&] { put_back(file_path, kept); }))
        failure->handle([&] {
            if (!holds(file_path, kept)) not_restored(error, failure->exception(), path);
        });
}

// Writes into the file itself, as the plain rewrite does, through the namespace's `open`. The
// old bytes of a regular file are kept in memory (the lines are there already, and a folder
// that refused a new file would refuse a backup file too) and put back if the writing fails;
// a FIFO or a device holds no content to put back.
void rewrite_in_place(PyObject* module, PyObject* file_path, PyObject* path, PyObject* old, PyObject* new_lines) {
    Ref kept;
    if (is_regular(old))
        with(open_binary(file_path, "rb"), [&](PyObject* file) { kept = call(attr(file, names::read), {}); });
    try {
        // Opened inside: an `open` that fails after it has emptied the file needs the old
        // bytes put back as much as a failed write does.
        write_lines(open_file(module, file_path, "w"), new_lines);
    } catch (const PyError&) {
        Caught caught;
        // What ended the writing is what the caller hears of, unless the old bytes are lost.
        if (kept) caught.handle([&] { restore(file_path, path, kept, caught.exception()); });
        caught.reraise();
    }
}

}  // namespace

Ref open_file(PyObject* module, PyObject* file, const char* mode) {
    Ref mode_text = text(mode);
    return call(lookup(module, names::open), {file, mode_text});
}

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref lines = Ref::borrow(Py_None);
    with(open_file(module, file_path, "r"),
         [&](PyObject* file) { lines = check(PySequence_List(call(attr(file, names::readlines), {}))); });
    return lines;
}

void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    // Each callee is resolved before its arguments are computed, as Python evaluates
    // `os.fsdecode(os.path.realpath(file_path))`. Bytes and path-like paths end up as text, so
    // the temporary name can be built from them.
    Ref fsdecode = os_function(module, names::fsdecode);
    Ref real = call(os_path_function(module, names::realpath), {file_path});
    Ref path = call(fsdecode, {real});
    // A file removed since it was read stays removed: this fails, nothing is created.
    Ref old = call(os_function(module, names::stat), {path});
    Ref folder = call(os_path_function(module, names::dirname), {path});
    Ref dot = text(".");
    Ref prefix = add(call(os_path_function(module, names::basename), {path}), dot);
    const bool ours = folder_is_ours(module, folder);
    if (ours) clear_leftovers(module, folder, prefix, old);
    Replacement made =
        ours && replaceable(module, path, old) ? replacement(module, folder, prefix, old) : Replacement{};
    if (!made || !rewrite_by_rename(module, made, path, new_lines))
        rewrite_in_place(module, file_path, path, old, new_lines);
}

}  // namespace tesselon::installer
