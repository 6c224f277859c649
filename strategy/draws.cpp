#include "draws.hpp"

#include "bet_set.hpp"
#include "cpu.hpp"
#include "mt19937.hpp"

#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>

#if defined(__x86_64__) || defined(_M_X64)
#define TESSELON_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#define TESSELON_TARGET(features)
#else
// Only these functions use the instructions, and only once the processor has been seen to
// offer them: the rest of the module stays on the baseline.
#define TESSELON_TARGET(features) __attribute__((target(features)))
#endif
#endif

namespace tesselon::draws {
namespace {

// By the top six bits of an output: a draw of that value is accepted and lands in the bet set.
constexpr auto wins_of = [] {
    std::array<bool, 64> table{};
    for (int number : rules::winning_numbers) table[number] = true;
    return table;
}();

// The masks of outputs from `at` on, put in place.
inline void merge(Screened& out, Screened part, int at) noexcept {
    out.accepted |= part.accepted << at;
    out.won |= part.won << at;
}

Screened classify_scalar(const std::uint32_t* words, int count) noexcept {
    // Two loops: the tempering has no dependence from one output to the next.
    std::uint8_t top[chunk];
    for (int i = 0; i < count; ++i) top[i] = static_cast<std::uint8_t>(MT19937::temper(words[i]) >> 26);
    Screened out{0, 0};
    for (int i = 0; i < count; ++i) {
        out.accepted |= std::uint64_t{top[i] < 37} << i;
        out.won |= std::uint64_t{wins_of[top[i]]} << i;
    }
    return out;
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

// The accepted draws that lose: SSE2 has no table lookup within a register, so they are
// compared one by one.
constexpr auto losing = [] {
    std::array<char, 37 - std::size(rules::winning_numbers)> out{};
    std::size_t k = 0;
    for (int value = 0; value < 37; ++value)
        if (!wins_of[value]) out[k++] = static_cast<char>(value);
    return out;
}();

// Sixteen outputs: their top bits, packed to bytes in order, screened.
inline Screened sixteen(const std::uint32_t* words) noexcept {
    const auto* in = reinterpret_cast<const __m128i*>(words);
    const __m128i low = _mm_packs_epi32(top_bits(_mm_loadu_si128(in)), top_bits(_mm_loadu_si128(in + 1)));
    const __m128i high = _mm_packs_epi32(top_bits(_mm_loadu_si128(in + 2)), top_bits(_mm_loadu_si128(in + 3)));
    const __m128i bytes = _mm_packus_epi16(low, high);
    __m128i lost = _mm_setzero_si128();
    for (char value : losing) lost = _mm_or_si128(lost, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(value)));
    const __m128i accepted = _mm_cmplt_epi8(bytes, _mm_set1_epi8(37));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(accepted)),
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(lost, accepted)))};
}

Screened classify_sse2(const std::uint32_t* words, int count) noexcept {
    Screened out{0, 0};
    for (int i = 0; i < count; i += 16) merge(out, sixteen(words + i), i);
    return out;
}

TESSELON_TARGET("avx2") inline __m256i top_bits(__m256i y) noexcept {
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y,
                         _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(static_cast<int>(0x9d2c5680U))));
    y = _mm256_xor_si256(y,
                         _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(static_cast<int>(0xefc60000U))));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    return _mm256_srli_epi32(y, 26);
}

// For a byte v below 64, by its low four bits (both 128-bit halves alike, as the byte
// shuffle works within each): bit g is set when 16 * g + (v & 15) lands in the bet set; and
// by v >> 4, the bit g to test.
constexpr auto win_by_low_bits = [] {
    std::array<char, 32> table{};
    for (int i = 0; i < 32; ++i)
        for (int g = 0; g < 4; ++g)
            if (wins_of[16 * g + i % 16]) table[i] = static_cast<char>(table[i] | 1 << g);
    return table;
}();
constexpr auto group_bit = [] {
    std::array<char, 32> table{};
    for (int i = 0; i < 32; ++i) table[i] = static_cast<char>(i % 16 < 4 ? 1 << (i % 16) : 0);
    return table;
}();

// Thirty-two outputs. The packs work within each 128-bit half, so the bytes come out in
// groups of four that one permutation puts back in order.
TESSELON_TARGET("avx2") inline Screened thirty_two(const std::uint32_t* words) noexcept {
    const auto* in = reinterpret_cast<const __m256i*>(words);
    const __m256i low = _mm256_packs_epi32(top_bits(_mm256_loadu_si256(in)), top_bits(_mm256_loadu_si256(in + 1)));
    const __m256i high = _mm256_packs_epi32(top_bits(_mm256_loadu_si256(in + 2)), top_bits(_mm256_loadu_si256(in + 3)));
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i table = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(win_by_low_bits.data()));
    const __m256i select = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group_bit.data()));
    const __m256i group = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(3));
    const __m256i hit = _mm256_and_si256(_mm256_shuffle_epi8(table, bytes), _mm256_shuffle_epi8(select, group));
    const auto accepted =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(37), bytes)));
    const auto missed =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())));
    return {accepted, accepted & ~missed};
}

TESSELON_TARGET("avx2") Screened classify_avx2(const std::uint32_t* words, int count) noexcept {
    Screened out{0, 0};
    int i = 0;
    for (; i + 32 <= count; i += 32) merge(out, thirty_two(words + i), i);
    if (i < count) merge(out, sixteen(words + i), i);
    return out;
}

// Words k to k + 7 of the next block, as MT19937::twist_word makes them one at a time. All
// eight are read before any is written: each takes the word after it as it was, as it does one
// at a time, and word `from` + i, which this step does not write.
TESSELON_TARGET("avx2") inline void twist_eight(std::uint32_t* state, int k, int from) noexcept {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + k));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + k + 1));
    const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + from));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(word, _mm256_set1_epi32(static_cast<int>(MT19937::upper))),
                                      _mm256_and_si256(next, _mm256_set1_epi32(static_cast<int>(MT19937::lower))));
    // The matrix where the lowest bit of y (next's) is set: that bit spread over the word.
    const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(next, 31), 31);
    const __m256i matrix = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(MT19937::matrix)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + k),
                        _mm256_xor_si256(_mm256_xor_si256(far, _mm256_srli_epi32(y, 1)), matrix));
}

// Eight words at a time, and those left over one at a time. Past n - m, word k takes word
// k + m - n, twisted n - m words before.
TESSELON_TARGET("avx2") void twist_avx2(std::uint32_t* state) noexcept {
    constexpr int n = MT19937::n, m = MT19937::m;
    int k = 0;
    for (; k + 8 <= n - m; k += 8) twist_eight(state, k, k + m);
    for (; k < n - m; ++k) MT19937::twist_word(state, k, k + m, k + 1);
    for (; k + 8 <= n - 1; k += 8) twist_eight(state, k, k + m - n);
    for (; k < n - 1; ++k) MT19937::twist_word(state, k, k + m - n, k + 1);
    MT19937::twist_word(state, n - 1, m - 1, 0);
}

#endif  // TESSELON_X86

constexpr const char* names[] = {"scalar", "sse2", "avx2"};

}  // namespace

bool available(Path path) noexcept {
    switch (path) {
        case Path::scalar:
            return true;
#ifdef TESSELON_X86
        case Path::sse2:
            return true;  // part of x86-64 itself
        case Path::avx2:
            return cpu::has_avx2();
#endif
        default:
            return false;
    }
}

Path best() noexcept {
    for (Path path : {Path::avx2, Path::sse2})
        if (available(path)) return path;
    return Path::scalar;
}

Kernels kernels(Path path) noexcept {
#ifdef TESSELON_X86
    if (path == Path::avx2) return {classify_avx2, twist_avx2};
    // The portable twist, as the compiler vectorises it for the baseline (SSE2 on x86-64).
    if (path == Path::sse2) return {classify_sse2, MT19937::twist};
#endif
    (void)path;
    return {classify_scalar, MT19937::twist};
}

const char* name(Path path) noexcept { return names[static_cast<int>(path)]; }

bool named(const char* text, Path& path) noexcept {
    for (Path candidate : {Path::scalar, Path::sse2, Path::avx2})
        if (std::strcmp(text, name(candidate)) == 0) return path = candidate, true;
    return false;
}

}  // namespace tesselon::draws
