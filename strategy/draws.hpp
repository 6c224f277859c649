// Telling the draws that random.randint(0, 36) accepts from those it rejects, and the wins
// among them, a chunk of generator outputs at a time: of each tempered output only its top
// six bits count (accepted below 37), and they come out as two masks, so that a spin is a
// bit and no number is ever stored. The generator's twist, the next block of its words, goes
// with it. The scalar, SSE2 and AVX2 code give the same bits and the same words; which one
// runs is chosen at run time, from what the processor and the operating system offer.
#pragma once
#include <cstdint>

namespace tesselon::draws {

inline constexpr int chunk = 64;

// Bit i for words[i]: its draw is accepted; its draw is accepted and lands in the bet set.
struct Screened {
    std::uint64_t accepted, won;
};

// Screens `count` (a multiple of 16, at most `chunk`) outputs from `words`.
using Classify = Screened (*)(const std::uint32_t* words, int count) noexcept;

// Twists the generator's n words in place, as MT19937::twist does.
using Twist = void (*)(std::uint32_t* state) noexcept;

// What a path draws with.
struct Kernels {
    Classify classify = nullptr;
    Twist twist = nullptr;
};

enum class Path { scalar, sse2, avx2 };

bool available(Path path) noexcept;
// The fastest available path.
Path best() noexcept;
Kernels kernels(Path path) noexcept;
const char* name(Path path) noexcept;
// The path called `text` ("scalar", "sse2" or "avx2"); false for any other text.
bool named(const char* text, Path& path) noexcept;

}  // namespace tesselon::draws
