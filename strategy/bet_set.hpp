// The six corners the strategy bets on.
#pragma once
#include <array>

namespace tesselon::plan {

// Each corner is addressed on the table by its lowest number.
inline constexpr int corner_ids[6] = {2, 7, 14, 20, 26, 31};
// Sessions that one estimate plays.
inline constexpr int repetition = 1000;

inline constexpr int winning_numbers[24] = {2,  3,  5,  6,  7,  8,  10, 11, 14, 15, 17, 18,
                                            20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35};

// wins[n]: whether a spin of n (0..36) lands in one of the corners.
inline constexpr std::array<bool, 37> wins = [] {
    std::array<bool, 37> table{};
    for (int n : winning_numbers) table[n] = true;
    return table;
}();

}  // namespace tesselon::plan
