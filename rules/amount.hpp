// Amounts as the rules' Python code holds them, an int or a float, and its round(x, 2) of a
// float as a whole number of cents.
#pragma once
#include "api.hpp"

#include <cmath>
#include <cstdint>

namespace tesselon::rules {

// Python's round(x, 2) of a finite float with |x| < 2**52, as a count of cents: the float's
// exact binary value rounded to the nearest cent, ties to even, as the interpreter rounds it.
// Its result is then the double nearest to that count of cents, D(c) = cents_value(c).
std::int64_t round_cents(double x) noexcept;
inline double cents_value(std::int64_t cents) noexcept { return static_cast<double>(cents) / 100.0; }

// An amount as Python holds it: its value (exact for an int) and whether it is an int.
struct Amount {
    double value;
    bool is_int;
    Ref object(Where where = Where::current()) const;
};

// An amount of whole cents as Python holds it: an int of whole units, or D(cents).
Ref amount_object(std::int64_t cents, bool is_int, Where where = Where::current());

// Reads an exact int or float whose magnitude is at most `range`; otherwise false.
inline bool read_amount(PyObject* object, Amount& out, double range) noexcept {
    if (PyLong_CheckExact(object)) {
        auto* const number = reinterpret_cast<PyLongObject*>(object);
        long long v;
        // An int of one digit, as amounts mostly are, is read in place.
        if (PyUnstable_Long_IsCompact(number)) {
            v = PyUnstable_Long_CompactValue(number);
        } else {
            int overflow = 0;
            v = PyLong_AsLongLongAndOverflow(object, &overflow);
            if (overflow || (v == -1 && PyErr_Occurred())) {
                PyErr_Clear();
                return false;
            }
        }
        out = {static_cast<double>(v), true};
        return out.value <= range && out.value >= -range;
    }
    if (PyFloat_CheckExact(object)) {
        out = {PyFloat_AS_DOUBLE(object), false};
        return std::isfinite(out.value) && out.value <= range && out.value >= -range;
    }
    return false;
}

// round(a, 2) as Python holds it.
inline Amount rounded(const Amount& a) noexcept {
    if (a.is_int) return a;
    const std::int64_t c = round_cents(a.value);
    return {c == 0 ? std::copysign(0.0, a.value) : cents_value(c), false};
}

// round(a, 2) as cents; Python leaves an int as it is.
inline std::int64_t rounded_cents(const Amount& a) noexcept {
    return a.is_int ? static_cast<std::int64_t>(a.value) * 100 : round_cents(a.value);
}

}  // namespace tesselon::rules
