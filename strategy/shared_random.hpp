// A mirror of the interpreter's shared random generator.
#pragma once
#include "api.hpp"
#include "spin_stream.hpp"

namespace tesselon {

// While a native loop owns the mirror, no Python code may draw from the shared generator;
// the loop therefore flushes the state back before anything that can run Python code, and
// before it returns or raises. About 4 KB: keep it off the C stack.
class SharedRandom {
public:
    // Remembers the generator machinery as it is when the module is imported, so that a
    // later replacement of any part of it is noticed. Whatever the host's `random` holds,
    // this succeeds: a machinery that cannot be captured only means that every spin calls
    // `random.randint`.
    static void capture(PyObject* random_module, Where where = Where::current());

    // True when `random` in the namespace is that module, and `random.randint(0, 36)` would
    // run the untouched methods of its shared instance: only then may the mirror stand in.
    static bool usable(PyObject* module, Where where = Where::current());

    // `checks(module)`: usable() and whatever else the caller asks of the module's dict and
    // the builtins. While nothing that they read has changed since they last held, they hold
    // still and are not run again: the version tags of those dicts, of random's and of the
    // instance's, and the type's, tell (see the definition).
    static bool holds(PyObject* module, bool (*checks)(PyObject* module));

    SharedRandom() = default;
    SharedRandom(const SharedRandom&) = delete;
    SharedRandom& operator=(const SharedRandom&) = delete;
    // Writes back a loaded state, keeping any exception being raised.
    ~SharedRandom() { close(); }
    // The same, for a mirror that lives on to serve again.
    void close() noexcept;

    bool loaded() const noexcept { return loaded_; }
    void load(Where where = Where::current());
    void flush(Where where = Where::current());
    SpinStream& stream() noexcept { return stream_; }

private:
    SpinStream stream_;
    // Where the shared instance's own words cannot be used in place: a copy, and the state
    // as read, whose words serve again when no twist changed them.
    std::uint32_t words_[MT19937::n];
    Ref loaded_state_;
    bool loaded_ = false;
};

}  // namespace tesselon
