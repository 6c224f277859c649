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

    // Word k of the next block, in place: from words k and `next` (k + 1; 0 for the last word)
    // and word `from` (k + m, or k + m - n, a word of the next block already, past n - m).
    static void twist_word(std::uint32_t* state, int k, int from, int next) noexcept {
        const std::uint32_t y = (state[k] & upper) | (state[next] & lower);
        state[k] = state[from] ^ (y >> 1) ^ ((y & 1U) ? matrix : 0U);
    }

    // The next block of n words, in place; the generator's index becomes 0.
    static void twist(std::uint32_t* state) noexcept {
        int k = 0;
        for (; k < n - m; ++k) twist_word(state, k, k + m, k + 1);
        for (; k < n - 1; ++k) twist_word(state, k, k + m - n, k + 1);
        twist_word(state, n - 1, m - 1, 0);
    }

    static constexpr std::uint32_t upper = 0x80000000U, lower = 0x7fffffffU, matrix = 0x9908b0dfU;
};

}  // namespace tesselon
