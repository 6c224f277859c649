#include "simulator.hpp"

#include "builtin_round.hpp"
#include "entry.hpp"
#include "entry_points.hpp"
#include "names.hpp"
#include "random_machinery.hpp"
#include "spin_loop.hpp"
#include "version_cache.hpp"

#include <cstring>
#include <memory>

namespace tesselon::simulator {
namespace {

bool is_own_simulator(PyObject* function, PyObject* m) {
    return PyCFunction_Check(function) && PyCFunction_GET_SELF(function) == m &&
           std::strcmp(reinterpret_cast<PyCFunctionObject*>(function)->m_ml->ml_name, "Tesselon_Simulator") == 0;
}

// Whether the rules' Python code, run now, would round with the builtin round and draw from
// the untouched shared generator (and, in an estimate, start each session with our own
// simulator): only then may a native session play on the mirror.
bool mirror_holds(PyObject* m, bool estimate) {
    return version_cache::holds(
               m, [](PyObject* module) { return builtin_round_in(module) && random_untouched(module); }) &&
           (!estimate || is_own_simulator(lookup(m, names::Tesselon_Simulator), m));
}

// What an estimate plays by our own simulator, in place of the rules' call of Tesselon_Simulator,
// fails as that call would: with the simulator's traceback entry, under the estimate's, which
// then names the place of the call.
template <class Sessions>
auto as_simulator_call(Sessions sessions, Where where = Where::current()) {
    try {
        return sessions();
    } catch (const PyError& error) {
        add_traceback(simulator_traceback_name, error);
        throw PyError{where};
    }
}

struct MirrorSource {
    PyObject* module;
    SharedRandom& shared;
    bool estimate;
    SpinStream& stream() noexcept { return shared.stream(); }
    // A signal handler, or another thread while the lock is released, may rebind anything, or
    // draw from the generator itself: the state goes back first, and is read again only once the
    // checks hold again.
    bool poll() {
        shared.flush();
        let_threads_run();
        if (!mirror_holds(module, estimate)) return false;
        shared.load();
        return true;
    }
};

// One session from `state` to its end, as a single call of the simulator plays it; the
// caller has seen the mirror hold.
bool play_on(PyObject* m, const Settings& settings, const rules::Plan& plan, fast::State state, SharedRandom& shared) {
    shared.load();
    MirrorSource mirror{m, shared, false};
    fast::Tally tally;
    const fast::Status status = fast::play(plan, state, mirror, 1, tally);
    shared.flush();
    if (status == fast::Status::finished) return tally.successes == 1;
    return resume(m, settings, plan, state);
}

// What a single call needs beside its frame: large, so kept on the heap.
struct Workspace {
    rules::Plan plan;
    SharedRandom shared;
};

// A host calls the simulator in a loop, most often with the same settings, and building the
// plan is a good part of a call: the last call's workspace is kept, its plan with it, for the
// next call. There is one for the process, as there is one module, used by one call at a time:
// a call that finds it in use (from a signal handler, or from another thread while the call
// that has it runs Python code) works in a workspace of its own.
struct LastCall {
    Workspace workspace;
    rules::Amounts amounts;
    bool planned = false;  // workspace.plan is the plan of `amounts` ...
    bool native = false;   // ... and make_plan accepted them
    bool busy = false;
};
LastCall* last_call = nullptr;  // made by the first call

// A call's workspace for as long as the call runs: the last call's, with its plan made again
// only for other settings, or one of its own.
class WorkspaceLease {
public:
    explicit WorkspaceLease(const rules::Amounts& amounts) {
        if (!last_call) last_call = new LastCall;
        if (last_call->busy) {
            // Default-initialised: the plan fills what it uses, and clearing the rest would cost
            // every such call.
            own_.reset(new Workspace);
            workspace_ = own_.get();
            native_ = rules::make_plan(amounts, workspace_->plan);
            return;
        }
        last_call->busy = true;
        workspace_ = &last_call->workspace;
        if (!last_call->planned || !(last_call->amounts == amounts)) {
            last_call->native = rules::make_plan(amounts, workspace_->plan);
            last_call->amounts = amounts;
            last_call->planned = true;
        }
        native_ = last_call->native;
    }
    WorkspaceLease(const WorkspaceLease&) = delete;
    WorkspaceLease& operator=(const WorkspaceLease&) = delete;
    ~WorkspaceLease() {
        if (own_) return;
        workspace_->shared.close();
        last_call->busy = false;
    }

    Workspace& workspace() noexcept { return *workspace_; }
    bool native() const noexcept { return native_; }

private:
    std::unique_ptr<Workspace> own_;
    Workspace* workspace_;
    bool native_;
};

}  // namespace

bool simulate(PyObject* m, const Settings& settings) {
    rules::Amounts amounts;
    if (!mirror_holds(m, false) ||
        !rules::read_amounts(settings.base_unit, settings.initial_balance, settings.goal, settings.max_loss, amounts))
        return play(m, settings);
    {
        WorkspaceLease lease(amounts);
        Workspace& workspace = lease.workspace();
        if (lease.native())
            return play_on(m, settings, workspace.plan, fast::State::start(workspace.plan), workspace.shared);
    }
    return play(m, settings);
}

long count_successes(PyObject* m, const Settings& settings, long sessions, SharedRandom& shared) {
    std::unique_ptr<rules::Plan> plan;
    bool native = false;  // the settings lie in the fast range
    long done = 0, successes = 0;
    while (done < sessions) {
        // As the rules do for each session: the simulator named now, then the session in it.
        Ref simulator = lookup(m, names::Tesselon_Simulator);
        if (!is_own_simulator(simulator, m)) {
            shared.flush();
            Ref answer =
                call(simulator, {settings.base_unit, settings.initial_balance, settings.goal, settings.max_loss});
            successes += equal(answer, names::yes.object());
            ++done;
            continue;
        }
        const bool finished = as_simulator_call([&] {
            if (mirror_holds(m, false)) {
                if (!plan) {
                    plan = std::make_unique<rules::Plan>();
                    native = rules::make_plan(settings.base_unit, settings.initial_balance, settings.goal,
                                              settings.max_loss, *plan);
                }
                if (native) {
                    if (!shared.loaded()) shared.load();
                    MirrorSource mirror{m, shared, true};
                    fast::State state = fast::State::start(*plan);
                    fast::Tally tally;
                    const fast::Status status = fast::play(*plan, state, mirror, sessions - done, tally);
                    done += tally.done;
                    successes += tally.successes;
                    if (status == fast::Status::finished) return true;
                    // The session under way goes on by itself: on the mirror, as the call of our
                    // simulator that began it, when only the namespace's Tesselon_Simulator
                    // changed; otherwise in the generic path.
                    shared.flush();
                    successes += status == fast::Status::changed && mirror_holds(m, false)
                                     ? play_on(m, settings, *plan, state, shared)
                                     : resume(m, settings, *plan, state);
                    ++done;
                    return false;
                }
            }
            shared.flush();
            successes += simulate(m, settings);
            ++done;
            return false;
        });
        if (finished) break;
    }
    return successes;
}

}  // namespace tesselon::simulator

namespace tesselon {

Ref Tesselon_Simulator(PyObject* module, PyObject* const* args) {
    const simulator::Settings settings{args[0], args[1], args[2], args[3]};
    return Ref::borrow((simulator::simulate(module, settings) ? names::yes : names::no).object());
}

}  // namespace tesselon
