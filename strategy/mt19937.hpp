// The interpreter's Mersenne Twister, word for word, so that our draws are its draws.
#pragma once
#include <cstdint>

namespace tesselon {

struct MT19937 {
    static constexpr int n = 624, m = 397;

    static constexpr std::uint32_t temper(std::uint32_t y) noexcept {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680U;
        y ^= (y << 15) & 0xefc60000U;
        y ^= y >> 18;
        return y;
    }

    // The next block of n words, in place; the generator's index becomes 0.
    static void twist(std::uint32_t* state) noexcept {
        constexpr std::uint32_t upper = 0x80000000U, lower = 0x7fffffffU, matrix = 0x9908b0dfU;
        int k = 0;
        for (; k < n - m; ++k) {
            std::uint32_t y = (state[k] & upper) | (state[k + 1] & lower);
            state[k] = state[k + m] ^ (y >> 1) ^ ((y & 1U) ? matrix : 0U);
        }
        for (; k < n - 1; ++k) {
            std::uint32_t y = (state[k] & upper) | (state[k + 1] & lower);
            state[k] = state[k + (m - n)] ^ (y >> 1) ^ ((y & 1U) ? matrix : 0U);
        }
        std::uint32_t y = (state[n - 1] & upper) | (state[0] & lower);
        state[n - 1] = state[m - 1] ^ (y >> 1) ^ ((y & 1U) ? matrix : 0U);
    }
};

// The values of random.randint(0, 36) drawn from a generator: randrange takes
// getrandbits(6), the top six bits of one output, and draws again while the value is 37 or
// more. A block of outputs is screened at once, without a branch per output, keeping each
// accepted value's position so the generator's index can be given back exactly.
class SpinStream {
public:
    // Draws from the n words at `state`, which it advances in place, from output `index`.
    void start(std::uint32_t* state, int index) noexcept {
        state_ = state;
        twisted_ = false;
        screen(index);
    }

    int spin() noexcept {
        while (next_ == count_) {
            MT19937::twist(state_);  // the interpreter twists only when it needs the next output: so do we
            twisted_ = true;
            screen(0);
        }
        return values_[next_++];
    }

    // The generator's index after the outputs consumed so far.
    int index() const noexcept { return next_ == 0 ? from_ : positions_[next_ - 1] + 1; }
    // Whether the state words have changed since start().
    bool twisted() const noexcept { return twisted_; }

private:
    void screen(int from) noexcept {
        from_ = from;
        next_ = 0;
        // Tempering vectorises on its own; the compaction after it is one store per output.
        std::uint8_t top[MT19937::n];
        for (int i = from; i < MT19937::n; ++i) top[i] = static_cast<std::uint8_t>(MT19937::temper(state_[i]) >> 26);
        int count = 0;
        for (int i = from; i < MT19937::n; ++i) {
            values_[count] = top[i];
            positions_[count] = static_cast<std::uint16_t>(i);
            count += top[i] < 37;
        }
        count_ = count;
    }

    std::uint32_t* state_ = nullptr;
    std::uint8_t values_[MT19937::n];
    std::uint16_t positions_[MT19937::n];
    int from_ = MT19937::n, count_ = 0, next_ = 0;
    bool twisted_ = false;
};

}  // namespace tesselon
