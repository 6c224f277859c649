// A mirror of the interpreter's shared random generator.
#pragma once
#include "api.hpp"
#include "spin_stream.hpp"

namespace tesselon {

// The state of the shared generator (random_machinery.hpp), loaded for a native loop to draw
// from and flushed back into the generator. While a native loop owns the mirror, no Python code
// may draw from the shared generator; the loop therefore flushes the state back before anything
// that can run Python code, and before it returns or raises. It holds a whole state of words:
// keep it off the C stack.
class SharedRandom {
public:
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
