// The memory of a sweep's rings, kept from one solve for the next.
//
// The rings take megabytes, and the first touch of fresh memory costs a page fault every
// 4 KiB, about as much as the sweep's own work on those pages. So the rings of a finished
// solve, up to `spare_limit` bytes each, are kept for the next solve on the same thread: a
// ranking's chips and a host's repeated calls then find them. A solve started while another
// is under way on the thread (from a signal handler) finds none and allocates its own.
#pragma once
#include <cstddef>
#include <vector>

namespace tesselon::odds {

inline constexpr std::size_t spare_limit = std::size_t{4} << 20;

// A sweep's rings, in kept memory where there is some.
struct Rings {
    std::vector<double> slots;
    Rings() noexcept;
    Rings(const Rings& other);
    Rings& operator=(const Rings& other) {
        slots = other.slots;  // in the memory it has when that is enough
        return *this;
    }
    ~Rings();
};

}  // namespace tesselon::odds
