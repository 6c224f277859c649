// rank_base_units: each chip's chance and expected loss, and the chance that the search
// picks it.
#include "arguments.hpp"
#include "entry_points.hpp"
#include "estimate_range.hpp"
#include "pacer.hpp"
#include "poll.hpp"
#include "profile.hpp"
#include "read_list.hpp"
#include "results.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace tesselon::odds {
namespace {

// The search returns chip i when it scores k, every earlier chip scores less and every later
// one at most k (max(), then list.index()): pick_i = sum over k of
// P(X_i = k) * prod_{j < i} P(X_j < k) * prod_{j > i} P(X_j <= k).
// For each k the products over the chips before i and after i are running products, so the
// whole costs O(chips * 1001) with no division (a factor may be 0). `pmfs` hold the chances of
// each score, `pmf_of` names each chip's.
std::vector<double> search_picks(const std::vector<std::vector<double>>& pmfs, const std::vector<std::size_t>& pmf_of) {
    const std::size_t n = pmf_of.size();
    std::vector<double> picks(n, 0.0), later(n);
    // P(X < k) and P(X <= k) of each distribution, summed as k rises.
    std::vector<double> sum(pmfs.size(), 0.0), below(pmfs.size()), upto(pmfs.size());
    Pacer pacer(poll);
    for (int k = 0; k <= repetition; ++k) {
        bool scored = false;  // by some chip: far in the tails no chance is above 0
        for (std::size_t d = 0; d < pmfs.size(); ++d) {
            below[d] = sum[d];
            sum[d] += pmfs[d][k];
            upto[d] = std::min(sum[d], 1.0);
            scored = scored || pmfs[d][k] != 0.0;
        }
        pacer.done(static_cast<std::int64_t>(pmfs.size()));
        if (!scored) continue;
        // later[i]: the product over the chips after i.
        double product = 1.0;
        for (std::size_t i = n; i-- > 0;) {
            later[i] = product;
            product *= upto[pmf_of[i]];
        }
        double earlier = 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t d = pmf_of[i];
            picks[i] += pmfs[d][k] * earlier * later[i];
            earlier *= below[d];
        }
        pacer.done(static_cast<std::int64_t>(3 * n));
    }
    return picks;
}

}  // namespace

Ref rank_base_units(PyObject*, PyObject* const* args) {
    PyObject *initial_balance = args[1], *goal = args[2], *max_loss = args[3];
    Ref chips = read_list(args[0]);  // read as a Python loop over them would read them
    const Py_ssize_t n = PyList_GET_SIZE(chips.get());
    check_amount(initial_balance, "initial_balance");
    check_amount(goal, "goal");
    check_amount(max_loss, "max_loss");
    // Chips that name the same stakes (1 and 1.0, say) share one solve, and chips with the same
    // chance (every chip not admitted, say) one distribution of scores: the cost is one solve
    // per distinct lattice, and the memory 1001 doubles per distinct chance.
    constexpr std::size_t none = SIZE_MAX;
    struct Solved {
        Profile profile;
        std::size_t kind[2];  // its chips by admission (`none` until there is one)
    };
    // What the rows of the chips of one solve and one admission share.
    struct Kind {
        bool admitted;
        double success;  // 0.0 when not admitted
        double loss;
        std::size_t pmf;
    };
    std::map<Lattice, Solved> solved;
    std::map<double, std::size_t> pmf_index;  // by success
    std::vector<Kind> kinds;
    std::vector<std::vector<double>> pmfs;
    std::vector<Range> ranges;  // of each pmf
    std::vector<std::size_t> kind_of(static_cast<std::size_t>(n)), pmf_of(static_cast<std::size_t>(n));
    std::vector<char> names(32);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((i & 1023) == 1023) poll();
        PyObject* chip = PyList_GET_ITEM(chips.get(), i);
        std::snprintf(names.data(), names.size(), "chips[%zd]", i);
        check_amount(chip, names.data());
        const double value = amount_value(chip);
        // The search's filter, unrounded; ints and floats of this size compare exactly.
        const bool admitted =
            value <= amount_value(goal) && value <= amount_value(initial_balance) && value <= amount_value(max_loss);
        const Lattice lattice = lattice_of(chip, initial_balance, goal, max_loss, names.data());
        auto found = solved.find(lattice);
        if (found == solved.end())
            found = solved.emplace(lattice, Solved{profile_of(lattice, with_expectations, names.data()), {none, none}})
                        .first;
        std::size_t& kind = found->second.kind[admitted];
        if (kind == none) {
            const double success = admitted ? found->second.profile.success : 0.0;
            auto [pmf, fresh] = pmf_index.try_emplace(success, pmfs.size());
            if (fresh) {
                pmfs.push_back(binomial(success));
                ranges.push_back(range_of(pmfs.back()));
            }
            kind = kinds.size();
            kinds.push_back({admitted, success, found->second.profile.loss, pmf->second});
        }
        kind_of[static_cast<std::size_t>(i)] = kind;
        pmf_of[static_cast<std::size_t>(i)] = kinds[kind].pmf;
    }
    const std::vector<double> picks = search_picks(pmfs, pmf_of);
    Ref result = check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((i & 1023) == 1023) poll();
        const Kind& row = kinds[kind_of[static_cast<std::size_t>(i)]];
        Ref dict = check(PyDict_New());
        set(dict, "base_unit", Ref::borrow(PyList_GET_ITEM(chips.get(), i)));
        set(dict, "admitted", Ref::borrow(row.admitted ? Py_True : Py_False));
        set(dict, "success", row.success);
        set(dict, "expected_loss", row.loss);
        set(dict, "estimate_range", estimate_range(ranges[row.pmf]));
        set(dict, "search_pick", picks[static_cast<std::size_t>(i)]);
        PyList_SET_ITEM(result.get(), i, dict.release());
    }
    return result;
}

}  // namespace tesselon::odds
