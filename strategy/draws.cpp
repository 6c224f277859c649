#include "draws.hpp"

#include "mt19937.hpp"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(_M_X64)
#define TESSELON_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define TESSELON_TARGET(features)
#else
#include <cpuid.h>
// Only these functions use the instructions, and only once the processor has been seen to
// offer them: the rest of the module stays on the baseline.
#define TESSELON_TARGET(features) __attribute__((target(features)))
#endif
#endif

namespace tesselon::draws {
namespace {

std::uint64_t classify_scalar(const std::uint32_t* words, int count, std::uint8_t* top) noexcept {
    // Two loops: the tempering has no dependence from one output to the next.
    for (int i = 0; i < count; ++i) top[i] = static_cast<std::uint8_t>(MT19937::temper(words[i]) >> 26);
    std::uint64_t mask = 0;
    for (int i = 0; i < count; ++i) mask |= static_cast<std::uint64_t>(top[i] < 37) << i;
    return mask;
}

#ifdef TESSELON_X86

// MT19937::temper on four outputs, then their top six bits.
inline __m128i top_bits(__m128i y) noexcept {
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(static_cast<int>(0x9d2c5680U))));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(0xefc60000U))));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    return _mm_srli_epi32(y, 26);
}

// Sixteen outputs: their top bits, packed to bytes in order, and their acceptance bits.
inline std::uint64_t sixteen(const std::uint32_t* words, std::uint8_t* top) noexcept {
    const auto* in = reinterpret_cast<const __m128i*>(words);
    const __m128i low = _mm_packs_epi32(top_bits(_mm_loadu_si128(in)), top_bits(_mm_loadu_si128(in + 1)));
    const __m128i high = _mm_packs_epi32(top_bits(_mm_loadu_si128(in + 2)), top_bits(_mm_loadu_si128(in + 3)));
    const __m128i bytes = _mm_packus_epi16(low, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top), bytes);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(37))));
}

std::uint64_t classify_sse2(const std::uint32_t* words, int count, std::uint8_t* top) noexcept {
    std::uint64_t mask = 0;
    for (int i = 0; i < count; i += 16) mask |= sixteen(words + i, top + i) << i;
    return mask;
}

TESSELON_TARGET("avx2") inline __m256i top_bits(__m256i y) noexcept {
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(static_cast<int>(0x9d2c5680U))));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(static_cast<int>(0xefc60000U))));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    return _mm256_srli_epi32(y, 26);
}

// Thirty-two outputs. The packs work within each 128-bit half, so the bytes come out in
// groups of four that one permutation puts back in order.
TESSELON_TARGET("avx2") inline std::uint64_t thirty_two(const std::uint32_t* words, std::uint8_t* top) noexcept {
    const auto* in = reinterpret_cast<const __m256i*>(words);
    const __m256i low = _mm256_packs_epi32(top_bits(_mm256_loadu_si256(in)), top_bits(_mm256_loadu_si256(in + 1)));
    const __m256i high =
        _mm256_packs_epi32(top_bits(_mm256_loadu_si256(in + 2)), top_bits(_mm256_loadu_si256(in + 3)));
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(top), bytes);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(37), bytes)));
}

TESSELON_TARGET("avx2") std::uint64_t classify_avx2(const std::uint32_t* words, int count, std::uint8_t* top) noexcept {
    std::uint64_t mask = 0;
    int i = 0;
    for (; i + 32 <= count; i += 32) mask |= thirty_two(words + i, top + i) << i;
    if (i < count) mask |= sixteen(words + i, top + i) << i;
    return mask;
}

struct Registers {
    unsigned a, b, c, d;
};

#if defined(_MSC_VER) && !defined(__clang__)
bool cpuid(unsigned leaf, Registers& r) noexcept {
    int out[4];
    __cpuid(out, 0);
    if (static_cast<unsigned>(out[0]) < leaf) return false;
    __cpuidex(out, static_cast<int>(leaf), 0);
    r = {static_cast<unsigned>(out[0]), static_cast<unsigned>(out[1]), static_cast<unsigned>(out[2]),
         static_cast<unsigned>(out[3])};
    return true;
}
unsigned long long enabled_state() noexcept { return _xgetbv(0); }
#else
bool cpuid(unsigned leaf, Registers& r) noexcept { return __get_cpuid_count(leaf, 0, &r.a, &r.b, &r.c, &r.d) != 0; }
TESSELON_TARGET("xsave") unsigned long long enabled_state() noexcept { return _xgetbv(0); }
#endif

// AVX2 needs the processor's support and the operating system's: it must save the vector
// registers' upper halves (XCR0 bits 1 and 2) on a context switch.
bool has_avx2() noexcept {
    Registers r{};
    constexpr unsigned osxsave = 1U << 27, avx = 1U << 28, avx2 = 1U << 5;
    if (!cpuid(1, r) || (r.c & (osxsave | avx)) != (osxsave | avx)) return false;
    if ((enabled_state() & 6) != 6) return false;
    return cpuid(7, r) && (r.b & avx2) != 0;
}

#endif  // TESSELON_X86

constexpr const char* names[] = {"scalar", "sse2", "avx2"};

}  // namespace

bool available(Path path) noexcept {
    switch (path) {
        case Path::scalar: return true;
#ifdef TESSELON_X86
        case Path::sse2: return true;  // part of x86-64 itself
        case Path::avx2: {
            static const bool present = has_avx2();
            return present;
        }
#endif
        default: return false;
    }
}

Path best() noexcept {
    for (Path path : {Path::avx2, Path::sse2})
        if (available(path)) return path;
    return Path::scalar;
}

Classify classifier(Path path) noexcept {
#ifdef TESSELON_X86
    if (path == Path::avx2) return classify_avx2;
    if (path == Path::sse2) return classify_sse2;
#endif
    (void)path;
    return classify_scalar;
}

const char* name(Path path) noexcept { return names[static_cast<int>(path)]; }

bool named(const char* text, Path& path) noexcept {
    for (Path candidate : {Path::scalar, Path::sse2, Path::avx2})
        if (std::strcmp(text, name(candidate)) == 0) return path = candidate, true;
    return false;
}

}  // namespace tesselon::draws
