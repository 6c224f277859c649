// The spins of random.randint(0, 36) drawn from a generator's words, as bits of two masks.
#pragma once
#include "draws.hpp"
#include "mt19937.hpp"

#include <bit>
#include <cstdint>

namespace tesselon {

// All ones when the draw at the lowest bit of `bits` (not 0) is set in `lost`, else 0. On x86-64
// it is three instructions: the bit's index, the test of that bit, and the carry spread; the
// compilers make more of the portable form, a shift by a count in the one register that the
// level's shift needs too.
inline std::int64_t lost_mask(std::uint64_t bits, std::uint64_t lost) noexcept {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(TESSELON_PORTABLE_SPINS)
    std::uint64_t at;
    std::int64_t mask;
    // tzcnt, not bsf: bsf leaves its output as it was for an input of 0, so it waits for the
    // register's last value, which here is on the chain of the spin before. (A processor without
    // tzcnt runs it as bsf, which gives the same index for an input that is not 0.)
    asm("tzcnt %[bits], %[at]\n\tbt %[at], %[lost]\n\tsbb %[mask], %[mask]"
        : [at] "=&r"(at), [mask] "=r"(mask)
        : [bits] "r"(bits), [lost] "r"(lost)
        : "cc");
    return mask;
#else
    return -static_cast<std::int64_t>((lost >> std::countr_zero(bits)) & 1);
#endif
}

// The values of random.randint(0, 36) drawn from a generator: randrange takes
// getrandbits(6), the top six bits of one output, and draws again while the value is 37 or
// more. The outputs are screened a chunk at a time, as the mask of the accepted ones and the
// mask of the wins among them, so a spin is the lowest bit left in the first mask, and the
// last bit drawn tells the generator's index.
class SpinStream {
public:
    // Draws from the n words at `state`, which it advances in place, from output `index`.
    void start(std::uint32_t* state, int index, const draws::Kernels& kernels) noexcept {
        state_ = state;
        kernels_ = kernels;
        twisted_ = false;
        from_ = index;
        chunk_ = index / draws::chunk;
        left_ = chunk_ < chunks ? screen(chunk_, won_) & (~std::uint64_t{0} << (index % draws::chunk)) : 0;
        accepted_ = left_;
        ahead_ = false;
    }

    // A loop draws with the masks in registers: take() the accepted outputs of the current
    // chunk not drawn yet and lost() the losses among the chunk's accepted outputs, draw the
    // lowest bit of the first (a loss when it is set in the second: see lost_mask), ask next()
    // for the mask of the next chunk once it runs out (lost() changes with it), and keep() what
    // is left when it stops. Only a loop that draws at once from what next() gives may call it.
    std::uint64_t take() const noexcept { return left_; }
    std::uint64_t lost() const noexcept { return accepted_ & ~won_; }
    // From the second chunk on, the one after the current chunk is screened ahead, within the
    // block: its masks are at hand when the loop runs out, instead of a screening's latency
    // later, on the chain of the spins that follow.
    std::uint64_t next() noexcept {
        if (++chunk_ == chunks) {
            kernels_.twist(state_);  // the interpreter twists only when it needs the next output: so do we
            twisted_ = true;
            chunk_ = 0;
            ahead_ = false;
        }
        if (ahead_) {
            accepted_ = ahead_accepted_;
            won_ = ahead_won_;
        } else {
            accepted_ = screen(chunk_, won_);
        }
        ahead_ = chunk_ + 1 < chunks;
        if (ahead_) ahead_accepted_ = screen(chunk_ + 1, ahead_won_);
        return left_ = accepted_;
    }
    void keep(std::uint64_t left) noexcept { left_ = left; }
    // Whether the current chunk holds any accepted output. A loop stops only in such a chunk
    // (or in the one it started in): in a chunk whose outputs are all rejected, nothing would
    // tell how far the outputs before it were consumed.
    bool any() const noexcept { return accepted_ != 0; }

    // The generator's index after the outputs consumed so far: past the last accepted one
    // drawn (a loop stops only in a chunk it has drawn from, see any()), or where it started.
    int index() const noexcept {
        const std::uint64_t taken = accepted_ & ~left_;
        return taken == 0 ? from_ : chunk_ * draws::chunk + draws::chunk - std::countl_zero(taken);
    }
    // Whether the state words have changed since start().
    bool twisted() const noexcept { return twisted_; }

private:
    static constexpr int chunks = (MT19937::n + draws::chunk - 1) / draws::chunk;

    // The accepted outputs of chunk `at`; its wins go to `won`.
    std::uint64_t screen(int at, std::uint64_t& won) noexcept {
        const int first = at * draws::chunk;
        const int count = MT19937::n - first < draws::chunk ? MT19937::n - first : draws::chunk;
        const draws::Screened screened = kernels_.classify(state_ + first, count);
        won = screened.won;
        return screened.accepted;
    }

    std::uint64_t left_ = 0;                            // accepted outputs of the chunk not drawn yet
    std::uint64_t accepted_ = 0;                        // all accepted outputs of the chunk, from the start index on
    std::uint64_t won_ = 0;                             // the wins among the chunk's accepted outputs
    std::uint64_t ahead_accepted_ = 0, ahead_won_ = 0;  // the next chunk's, when ahead_
    bool ahead_ = false;
    std::uint32_t* state_ = nullptr;
    draws::Kernels kernels_{};
    int chunk_ = chunks, from_ = MT19937::n;
    bool twisted_ = false;
};

}  // namespace tesselon
