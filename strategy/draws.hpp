// Telling the draws that random.randint(0, 36) accepts from those it rejects, a chunk of
// generator outputs at a time: the top six bits of each tempered output, and a mask of
// those below 37. The scalar, SSE2 and AVX2 code give the same bits; which one runs is chosen
// at run time, from what the processor and the operating system offer.
#pragma once
#include <cstdint>

namespace tesselon::draws {

inline constexpr int chunk = 64;

// Tempers `count` (a multiple of 16, at most `chunk`) outputs from `words`, stores the top
// six bits of each in `top`, and returns the mask of those below 37 (bit i for words[i]).
using Classify = std::uint64_t (*)(const std::uint32_t* words, int count, std::uint8_t* top) noexcept;

enum class Path { scalar, sse2, avx2 };

bool available(Path path) noexcept;
// The fastest available path.
Path best() noexcept;
Classify classifier(Path path) noexcept;
const char* name(Path path) noexcept;
// The path called `text` ("scalar", "sse2" or "avx2"); false for any other text.
bool named(const char* text, Path& path) noexcept;

}  // namespace tesselon::draws
