// The generator-only floor of a simulation: drawing the spins of random.randint(0, 36) and
// telling wins from losses, nothing else, with the fastest path this processor offers and
// with the scalar one. `spin_floor N [R]` draws N spins R times with each and prints the best
// nanoseconds per spin of each and the fastest path's name: `<best> <scalar> <path>`.
#include "draws.hpp"
#include "spin_stream.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double floor_of(tesselon::draws::Path path, long long spins, int repeats, long long& wins) {
    tesselon::SpinStream stream;
    std::uint32_t state[tesselon::MT19937::n];
    std::uint32_t seed = 5489U;  // any state will do: the cost does not depend on it
    for (auto& word : state) word = seed = 1812433253U * (seed ^ (seed >> 30)) + 1;
    stream.start(state, tesselon::MT19937::n, tesselon::draws::kernels(path));
    double best = 0;
    std::uint64_t bits = stream.take(), lost = stream.lost();
    for (int r = 0; r < repeats; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        // Drawn as the simulator draws them.
        for (long long i = 0; i < spins; ++i) {
            while (bits == 0) {
                bits = stream.next();
                lost = stream.lost();
            }
            wins += 1 + tesselon::lost_mask(bits, lost);
            bits &= bits - 1;
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - begin;
        const double per_spin = took.count() / static_cast<double>(spins);
        if (r == 0 || per_spin < best) best = per_spin;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const long long spins = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const tesselon::draws::Path fastest = tesselon::draws::best();
    long long best_wins = 0, scalar_wins = 0;
    const double best = floor_of(fastest, spins, repeats, best_wins);
    const double scalar = floor_of(tesselon::draws::Path::scalar, spins, repeats, scalar_wins);
    if (best_wins != scalar_wins) {
        std::fprintf(stderr, "the %s and scalar paths drew different spins\n", tesselon::draws::name(fastest));
        return 1;
    }
    std::printf("%.3f %.3f %s\n", best, scalar, tesselon::draws::name(fastest));
    return 0;
}
