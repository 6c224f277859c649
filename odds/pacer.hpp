// The pace of a long loop's polls, set by the work it has done rather than by its own
// counter: a loop whose steps vary in cost (a high of a live solve may take a few states or
// millions) still polls about every millisecond, whatever the settings.
#pragma once
#include <cstdint>

namespace tesselon::odds {

class Pacer {
public:
    // Some 2**18 cheap steps (a state, a multiply-add): well under a millisecond of work.
    static constexpr std::int64_t batch = std::int64_t{1} << 18;

    explicit Pacer(void (*poll)()) noexcept : poll_(poll) {}
    // After `work` steps: polls once a batch has been done since the last poll (may throw).
    void done(std::int64_t work) {
        left_ -= work;
        if (left_ > 0) return;
        left_ = batch;
        poll_();
    }

private:
    void (*poll_)();
    std::int64_t left_ = batch;
};

}  // namespace tesselon::odds
