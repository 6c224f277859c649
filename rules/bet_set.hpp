// The bet set: the six corners the strategy bets on and the 24 numbers they cover.
#pragma once

namespace tesselon::rules {

// Each corner is addressed on the table by its lowest number.
inline constexpr int corner_ids[6] = {2, 7, 14, 20, 26, 31};

// The numbers of the six corners, in table order: a spin of any of them wins.
inline constexpr int winning_numbers[24] = {2,  3,  5,  6,  7,  8,  10, 11, 14, 15, 17, 18,
                                            20, 21, 23, 24, 26, 27, 29, 30, 31, 32, 34, 35};

}  // namespace tesselon::rules
