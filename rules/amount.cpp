/*
 * Rounds doubles to whole cents by integer arithmetic on their bits, and turns amounts into Python
 * ints or floats.
 */
#include "amount.hpp"

#include <bit>

namespace tesselon::rules {

std::int64_t round_cents(double x) noexcept {
    if (x == 0) return 0;
    // |x| = mantissa * 2**-shift exactly, read from the bits; shift >= 1 below 2**52.
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    const int shift = biased != 0 ? 1075 - biased : 1074;
    const std::uint64_t scaled = mantissa * 100;  // below 2**60
    std::uint64_t cents = 0;
    // From a shift of 62 on, x is under a quarter of a cent and rounds to zero.
    if (shift < 62) {
        cents = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        // 0.125 is exactly 12.5 cents and stays at the even 12; 0.375 is 37.5 and becomes 38.
        if (rest > half || (rest == half && (cents & 1))) ++cents;
    }
    const auto signed_cents = static_cast<std::int64_t>(cents);
    return x < 0 ? -signed_cents : signed_cents;
}

Ref Amount::object(Where where) const {
    return is_int ? integer(static_cast<long long>(value), where) : floating(value, where);
}

Ref amount_object(std::int64_t cents, bool is_int, Where where) {
    // The division drops a remainder, so is_int belongs only with multiples of 100: 1200 gives 12.
    return is_int ? integer(cents / 100, where) : floating(cents_value(cents), where);
}

}  // namespace tesselon::rules
