// The generator-only floor of a simulation: drawing the spins of random.randint(0, 36) and
// telling wins from losses, nothing else. `spin_floor N [R]` draws N spins R times and prints
// the best nanoseconds per spin.
#include "bet_set.hpp"
#include "mt19937.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long long spins = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    tesselon::SpinStream stream;
    std::uint32_t seed = 5489U;  // any state will do: the cost does not depend on it
    for (auto& word : stream.mt.state) word = seed = 1812433253U * (seed ^ (seed >> 30)) + 1;
    stream.start();
    double best = 0;
    long long wins = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        for (long long i = 0; i < spins; ++i) wins += tesselon::plan::wins[stream.spin()];
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - begin;
        const double per_spin = took.count() / static_cast<double>(spins);
        if (r == 0 || per_spin < best) best = per_spin;
    }
    std::printf("%.3f %lld\n", best, wins);
    return 0;
}
