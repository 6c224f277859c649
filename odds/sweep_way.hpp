// How many highs the sweep computes side by side: four where the processor has AVX, two, or
// one at a time. All give the same figures bit for bit; TESSELON_SWEEP at import chooses.
#pragma once

namespace tesselon::odds {

enum class SweepWay { single, pairs, quads };
inline SweepWay sweep_way = SweepWay::pairs;

// Whether this build and processor can compute four highs side by side.
bool quads_supported() noexcept;

// Sets sweep_way from TESSELON_SWEEP ("", quads, pairs or single; by default quads where
// they are supported, else pairs), for the tests that compare the ways; an unknown way, or
// quads without AVX, fails the import.
void read_sweep_way();

}  // namespace tesselon::odds
