// One, two or four highs' values side by side, behind one interface, so that the sweep's
// level recurrence is written once for every width.
//
// Each lane's operations are those of its high alone, in the same order (the build keeps
// products and sums apart: no fused multiply-add), so every width computes the same bits.
// A lane masked out adds 0 to its sum: the sums hold non-negative terms, never -0, and
// adding 0 leaves them as they are.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TESSELON_PAIRS_SSE2 1
#endif
// Four highs side by side take AVX, chosen at run time: Quad's operations carry the target
// themselves and the rest of the module stays as the build's flags make it. They cannot be
// inlined into code without the target, so code generic over the lanes is instantiated for
// Quad only inside functions marked TESSELON_AVX_LOOP, which carry the target and take in
// everything they call.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TESSELON_QUADS_AVX 1
#define TESSELON_AVX [[gnu::target("avx")]] inline
#define TESSELON_AVX_LOOP [[gnu::target("avx"), gnu::flatten]]
#endif

namespace tesselon::odds {

// The widest group of highs (a Quad's).
inline constexpr std::size_t widest = 4;

// The interface: width; load and store `width` doubles (unaligned); of(x), the lanes x[0],
// x[1], ... set one by one (a wide load of values just stored one by one would wait for the
// stores); all(x), every lane x; counting(x), the lanes x, x + 1, ...; + - *; and
// where_at_least / where_below(x, bound), this value in the lanes where x is at least
// (below) `bound`, 0 elsewhere.
struct One {
    static constexpr std::size_t width = 1;
    double v;
    static One load(const double* p) noexcept { return {*p}; }
    static One of(const double* x) noexcept { return {x[0]}; }
    static One all(double x) noexcept { return {x}; }
    static One counting(double x) noexcept { return {x}; }
    void store(double* p) const noexcept { *p = v; }
    friend One operator+(One a, One b) noexcept { return {a.v + b.v}; }
    friend One operator-(One a, One b) noexcept { return {a.v - b.v}; }
    friend One operator*(One a, One b) noexcept { return {a.v * b.v}; }
    One where_at_least(One x, double bound) const noexcept { return {x.v >= bound ? v : 0.0}; }
    One where_below(One x, double bound) const noexcept { return {x.v < bound ? v : 0.0}; }
};

#ifdef TESSELON_PAIRS_SSE2
struct Pair {
    static constexpr std::size_t width = 2;
    __m128d v;
    static Pair load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    static Pair of(const double* x) noexcept { return {_mm_set_pd(x[1], x[0])}; }
    static Pair all(double x) noexcept { return {_mm_set1_pd(x)}; }
    static Pair counting(double x) noexcept { return {_mm_set_pd(x + 1.0, x)}; }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    friend Pair operator+(Pair a, Pair b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend Pair operator-(Pair a, Pair b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend Pair operator*(Pair a, Pair b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
    Pair where_at_least(Pair x, double bound) const noexcept { return {_mm_and_pd(_mm_cmpge_pd(x.v, _mm_set1_pd(bound)), v)}; }
    Pair where_below(Pair x, double bound) const noexcept { return {_mm_and_pd(_mm_cmplt_pd(x.v, _mm_set1_pd(bound)), v)}; }
};
#else
struct Pair {
    static constexpr std::size_t width = 2;
    double a, b;
    static Pair load(const double* p) noexcept { return {p[0], p[1]}; }
    static Pair of(const double* x) noexcept { return {x[0], x[1]}; }
    static Pair all(double x) noexcept { return {x, x}; }
    static Pair counting(double x) noexcept { return {x, x + 1.0}; }
    void store(double* p) const noexcept { p[0] = a, p[1] = b; }
    friend Pair operator+(Pair x, Pair y) noexcept { return {x.a + y.a, x.b + y.b}; }
    friend Pair operator-(Pair x, Pair y) noexcept { return {x.a - y.a, x.b - y.b}; }
    friend Pair operator*(Pair x, Pair y) noexcept { return {x.a * y.a, x.b * y.b}; }
    Pair where_at_least(Pair x, double bound) const noexcept { return {x.a >= bound ? a : 0.0, x.b >= bound ? b : 0.0}; }
    Pair where_below(Pair x, double bound) const noexcept { return {x.a < bound ? a : 0.0, x.b < bound ? b : 0.0}; }
};
#endif

#ifdef TESSELON_QUADS_AVX
struct Quad {
    static constexpr std::size_t width = 4;
    __m256d v;
    TESSELON_AVX static Quad load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    TESSELON_AVX static Quad of(const double* x) noexcept { return {_mm256_set_pd(x[3], x[2], x[1], x[0])}; }
    TESSELON_AVX static Quad all(double x) noexcept { return {_mm256_set1_pd(x)}; }
    TESSELON_AVX static Quad counting(double x) noexcept { return {_mm256_set_pd(x + 3.0, x + 2.0, x + 1.0, x)}; }
    TESSELON_AVX void store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    TESSELON_AVX friend Quad operator+(Quad a, Quad b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
    TESSELON_AVX friend Quad operator-(Quad a, Quad b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
    TESSELON_AVX friend Quad operator*(Quad a, Quad b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
    TESSELON_AVX Quad where_at_least(Quad x, double bound) const noexcept {
        return {_mm256_and_pd(_mm256_cmp_pd(x.v, _mm256_set1_pd(bound), _CMP_GE_OQ), v)};
    }
    TESSELON_AVX Quad where_below(Quad x, double bound) const noexcept {
        return {_mm256_and_pd(_mm256_cmp_pd(x.v, _mm256_set1_pd(bound), _CMP_LT_OQ), v)};
    }
};
#endif

}  // namespace tesselon::odds
