#include "cpu.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#define TESSELON_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#include <immintrin.h>
#endif
#endif

namespace tesselon::cpu {
namespace {

#ifdef TESSELON_X86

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
// xgetbv is there once cpuid reports OSXSAVE: built for that target alone.
__attribute__((target("xsave"))) unsigned long long enabled_state() noexcept { return _xgetbv(0); }
#endif

bool probe_avx() noexcept {
    Registers r{};
    constexpr unsigned osxsave = 1U << 27, avx = 1U << 28;
    if (!cpuid(1, r) || (r.c & (osxsave | avx)) != (osxsave | avx)) return false;
    return (enabled_state() & 6) == 6;
}

bool probe_avx2() noexcept {
    Registers r{};
    constexpr unsigned avx2 = 1U << 5;
    return probe_avx() && cpuid(7, r) && (r.b & avx2) != 0;
}

#else

bool probe_avx() noexcept { return false; }
bool probe_avx2() noexcept { return false; }

#endif

}  // namespace

bool has_avx() noexcept {
    static const bool present = probe_avx();
    return present;
}

bool has_avx2() noexcept {
    static const bool present = probe_avx2();
    return present;
}

}  // namespace tesselon::cpu
