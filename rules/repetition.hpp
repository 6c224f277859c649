// The size of a success estimate (Tesselon_Percentage): its share is taken of this many
// sessions.
#pragma once

namespace tesselon::rules {

// Sessions that one estimate plays.
inline constexpr int repetition = 1000;

}  // namespace tesselon::rules
