/*
 * Construction moves a thread-local spare buffer, if any, into slots; destruction offers the
 * buffer back.
 */
#include "rings.hpp"

#include <utility>

namespace tesselon::odds {
namespace {

thread_local std::vector<double> spare_rings[2];

std::vector<double> take_spare() noexcept {
    for (std::vector<double>& spare : spare_rings)
        if (spare.capacity() != 0) return std::exchange(spare, {});
    return {};
}

void keep_spare(std::vector<double>& rings) noexcept {
    if (rings.capacity() == 0 || rings.capacity() * sizeof(double) > spare_limit) return;
    // With spares of 1 and 3 MiB, a 2 MiB buffer replaces the 1 MiB one.
    std::vector<double>* const smaller =
        spare_rings[0].capacity() <= spare_rings[1].capacity() ? &spare_rings[0] : &spare_rings[1];
    if (smaller->capacity() < rings.capacity()) *smaller = std::move(rings);
}

}  // namespace

Rings::Rings() noexcept : slots(take_spare()) {}
// Assigning after take_spare reuses the spare's capacity where it suffices; copy-initialising
// slots would allocate afresh.
Rings::Rings(const Rings& other) : slots(take_spare()) { slots = other.slots; }
Rings::~Rings() { keep_spare(slots); }

}  // namespace tesselon::odds
