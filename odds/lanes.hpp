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
// Four highs side by side take AVX, chosen at run time. Quad is written in the vector
// extensions of GCC and Clang, whose operations need no target: code generic over the lanes
// is then right wherever it is compiled (as two SSE2 halves where it stays out of line, as
// in a build without optimisation), and AVX where a TESSELON_AVX_LOOP function, which has
// the target, takes it in with everything it calls. Such a function hands no Quad across
// its own boundary: code with and without AVX pass 32-byte values differently.
#if defined(__GNUC__) && defined(__x86_64__)
#include <cstring>
#define TESSELON_QUADS_AVX 1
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
    Pair where_at_least(Pair x, double bound) const noexcept {
        return {_mm_and_pd(_mm_cmpge_pd(x.v, _mm_set1_pd(bound)), v)};
    }
    Pair where_below(Pair x, double bound) const noexcept {
        return {_mm_and_pd(_mm_cmplt_pd(x.v, _mm_set1_pd(bound)), v)};
    }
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
    Pair where_at_least(Pair x, double bound) const noexcept {
        return {x.a >= bound ? a : 0.0, x.b >= bound ? b : 0.0};
    }
    Pair where_below(Pair x, double bound) const noexcept { return {x.a < bound ? a : 0.0, x.b < bound ? b : 0.0}; }
};
#endif

#ifdef TESSELON_QUADS_AVX
// Its operations take their operands by reference: GCC notes an ABI change for 32-byte value
// parameters of functions without AVX.
struct Quad {
    static constexpr std::size_t width = 4;
    using Doubles = double __attribute__((vector_size(32)));
    using Mask = decltype(Doubles{} < Doubles{});  // all bits set in the lanes where it holds
    Doubles v;
    static Quad load(const double* p) noexcept {
        Quad x;
        std::memcpy(&x.v, p, sizeof x.v);
        return x;
    }
    static Quad of(const double* x) noexcept { return {Doubles{x[0], x[1], x[2], x[3]}}; }
    static Quad all(double x) noexcept { return {Doubles{x, x, x, x}}; }
    static Quad counting(double x) noexcept { return {Doubles{x, x + 1.0, x + 2.0, x + 3.0}}; }
    void store(double* p) const noexcept { std::memcpy(p, &v, sizeof v); }
    friend Quad operator+(const Quad& a, const Quad& b) noexcept { return {a.v + b.v}; }
    friend Quad operator-(const Quad& a, const Quad& b) noexcept { return {a.v - b.v}; }
    friend Quad operator*(const Quad& a, const Quad& b) noexcept { return {a.v * b.v}; }
    Quad where_at_least(const Quad& x, double bound) const noexcept { return where(x.v >= all(bound).v); }
    Quad where_below(const Quad& x, double bound) const noexcept { return where(x.v < all(bound).v); }

private:
    Quad where(const Mask& mask) const noexcept {
        return {reinterpret_cast<Doubles>(reinterpret_cast<Mask>(v) & mask)};
    }
};
#endif

}  // namespace tesselon::odds
