/*
 * Chooses the sweep's way from an environment setting; the same processor check decides the
 * default and whether an explicit request for quads is accepted.
 */
#include "sweep_way.hpp"

#include "api.hpp"
#include "cpu.hpp"
#include "lanes.hpp"

namespace tesselon::odds {

bool quads_supported() noexcept {
#ifdef TESSELON_QUADS_AVX
    return cpu::has_avx();
#else
    return false;
#endif
}

void read_sweep_way() {
    Ref way = environment("TESSELON_SWEEP");
    if (equals(way, "")) {
        sweep_way = quads_supported() ? SweepWay::quads : SweepWay::pairs;
    } else if (equals(way, "single")) {
        sweep_way = SweepWay::single;
    } else if (equals(way, "pairs")) {
        sweep_way = SweepWay::pairs;
    } else if (equals(way, "quads")) {
        // An explicit request for quads raises instead of dropping to pairs, so a comparison of
        // the ways never runs pairs under the other's name.
        if (!quads_supported())
            raise_format(PyExc_ImportError, Where::current(), "TESSELON_SWEEP=quads: this processor has no AVX");
        sweep_way = SweepWay::quads;
    } else {
        raise_format(PyExc_ImportError, Where::current(),
                     "TESSELON_SWEEP=%S: not a way of the sweep (quads, pairs or single)", way.get());
    }
}

}  // namespace tesselon::odds
