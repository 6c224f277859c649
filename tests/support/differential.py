"""Shared plumbing of the differential tests of the strategy module.

The module under test is selected by the environment variable TESSELON_UNDER_TEST:
unset (or "native"), the C++ `Tesselon`; "model", a second independent copy of
the model (to run and debug the suite without the extension); a path ending in
".py", that file loaded like the model (to check that the suite catches a
deliberately broken copy).  The reference is always a fresh copy of the model.
`differential` runs both on the same inputs, the same scripted host and the same
seed, and compares everything observable.
"""

import contextlib
import importlib.util
import json
import os
import random
import sys
import traceback
import types
from dataclasses import dataclass

import pytest
from hypothesis import HealthCheck, settings

from model import load_model
from support import children
from support.fakes import Host, norm

UNDER_TEST = os.environ.get("TESSELON_UNDER_TEST", "native")
IS_NATIVE = UNDER_TEST not in ("model",) and not UNDER_TEST.endswith(".py")

FROM_ADDR = os.environ.get("TESSELON_FROM_ADDR", "support@tesselon.example")

# The runner restores every rebound global after each call, so one module
# object may serve all examples of a hypothesis test.
FAST = settings(deadline=None, max_examples=60,
                suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])


# ---------------------------------------------------------------- loading the modules

def _placeholder(name):
    module = types.ModuleType(name, f"placeholder for the host module {name}")

    def __getattr__(attr):
        raise AttributeError(f"{name} is a placeholder (hostsim is not available); "
                             f"tests must bind a fake before using {name}.{attr}")

    module.__getattr__ = __getattr__
    return module


@contextlib.contextmanager
def host_modules_importable():
    """Make `import Wheelmate` / `import Live_Graph` succeed while loading a module.

    The stand-ins of hostsim/ are used when present; otherwise placeholders are
    entered in sys.modules for the duration of the import only.  Tests always
    replace the host modules with fakes, so which one was imported does not matter.
    """
    placed = {}
    for name in ("Wheelmate", "Live_Graph"):
        if name not in sys.modules and importlib.util.find_spec(name) is None:
            placed[name] = sys.modules[name] = _placeholder(name)
    try:
        yield
    finally:
        for name, module in placed.items():
            if sys.modules.get(name) is module:
                del sys.modules[name]


def fresh_model():
    with host_modules_importable():
        return load_model()


def module_under_test():
    if UNDER_TEST.endswith(".py"):
        with host_modules_importable():
            return load_model(UNDER_TEST)
    if not IS_NATIVE:
        return fresh_model()
    with host_modules_importable():
        import Tesselon
    return Tesselon


# ---------------------------------------------------------------- running one call

_ABSENT = object()


@contextlib.contextmanager
def patched(target, mapping):
    """Set attributes of `target` for the duration; restore (or delete) them afterwards."""
    saved = {name: target.__dict__.get(name, _ABSENT) if isinstance(target, types.ModuleType)
             else getattr(target, name, _ABSENT) for name in mapping}
    try:
        for name, value in mapping.items():
            setattr(target, name, value)
        yield
    finally:
        for name, old in saved.items():
            if old is _ABSENT:
                with contextlib.suppress(AttributeError):
                    delattr(target, name)
            else:
                setattr(target, name, old)


@dataclass
class Outcome:
    result: object
    error: BaseException
    host: Host
    state_before: tuple
    state_after: tuple

    @property
    def log(self):
        return self.host.log

    @property
    def entries(self):
        return self.host.log.entries


def run_call(module, host, name, args=(), kwargs=None, seed=0):
    """Call `module.<name>(*args, **kwargs)` with `host` installed; never raises Exception.

    The entry point is taken before the host's bindings are installed, so a test
    may rebind the entry point's own name (the call still reaches the original).
    """
    func = getattr(module, name)
    with contextlib.ExitStack() as stack:
        stack.enter_context(patched(module, host.bindings))
        for target, attr, obj in host.patches:
            stack.enter_context(patched(target, {attr: obj}))
        random.seed(seed)
        state_before = random.getstate()
        try:
            result, error = func(*args, **(kwargs or {})), None
        except Exception as exc:  # the outcome of the call, compared between runs
            result, error = None, exc
        state_after = random.getstate()
    return Outcome(result, error, host, state_before, state_after)


# ---------------------------------------------------------------- comparing two runs

def describe_error(error):
    if error is None:
        return None
    return (type(error), str(error), norm(error.args))


def _first_difference(a, b):
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b))


def assert_same_log(actual, expected):
    a, b = actual.entries, expected.entries
    if a != b:
        at = _first_difference(a, b)
        window = slice(max(0, at - 3), at + 4)
        pytest.fail(
            f"call logs differ at entry {at} (lengths {len(a)} and {len(b)})\n"
            f"  under test: {a[window]}\n  model:      {b[window]}",
            pytrace=False)


def assert_same(actual, expected):
    """Same result (value and type), same exception (type, text, args), same log, same generator state."""
    assert describe_error(actual.error) == describe_error(expected.error), (
        f"under test raised {actual.error!r}, model raised {expected.error!r}")
    assert norm(actual.result) == norm(expected.result), (
        f"under test returned {actual.result!r}, model returned {expected.result!r}")
    assert_same_log(actual, expected)
    assert actual.state_after == expected.state_after, "the random generator ended in another state"


def differential(impl, ref, make_host, name, *args, seed=0, setup=None, **kwargs):
    """Run `name` on both modules with hosts built alike; assert they agree; return both outcomes.

    `make_host()` builds a fresh Host per run (each run logs into its own);
    `setup()`, when given, runs before each run (e.g. to write the settings file).
    """
    outcomes = []
    for module in (impl, ref):
        if setup is not None:
            setup()
        outcomes.append(run_call(module, make_host(), name, args, kwargs, seed))
    actual, expected = outcomes
    assert_same(actual, expected)
    return actual, expected


def put(path, text):
    """Write the settings file the way the host would: whole, in one replace."""
    path.parent.mkdir(parents=True, exist_ok=True)
    scratch = path.with_name(path.name + ".new")
    scratch.write_text(text)
    os.replace(scratch, path)


def traceback_names(error):
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)]


def randint_calls(function, *args):
    """How many times the interpreter's randint ran during the call."""
    calls = 0

    def profile(frame, event, arg):
        nonlocal calls
        if event == "call" and frame.f_code is random.Random.randint.__code__:
            calls += 1
    sys.setprofile(profile)
    try:
        function(*args)
    finally:
        sys.setprofile(None)
    return calls


# ---------------------------------------------------------------- side by side in a child process

# In a child process of its own: a change made before the module is imported stays with that
# process, and an out-of-range spin must not take the module out of bounds, which under the
# sanitizers ends the process, and must not end the suite. A host's own randint counts its calls
# in `calls`; `after_runs` may add to `out` what the host does next.
SIDE_BY_SIDE = """
import builtins, hashlib, json, random, sys
calls = []
{before_import}
import Tesselon
from model import load_model
model = load_model()
{after_import}
out = {{}}
for name, module in (("native", Tesselon), ("model", model)):
    module.print = lambda *args, **kwargs: None
    answers = []
    for seed in range(5):
        random.seed(seed)
        del calls[:]
        answer = str(getattr(module, {function!r})(*{args!r}))
        answers.append([answer, hashlib.sha256(repr(random.getstate()).encode()).hexdigest()[:12], len(calls)])
    out[name] = answers
{after_runs}
print(json.dumps(out))
"""


def side_by_side(tmp_path, function, args, before_import="", after_import="", after_runs=""):
    """`function(*args)` of the module ("native") and of the model ("model"), in a child process:
    per seed, the answer, a digest of the generator's state afterwards and the calls of the
    host's own randint."""
    script = tmp_path / "side_by_side.py"
    script.write_text(SIDE_BY_SIDE.format(before_import=before_import, after_import=after_import,
                                          after_runs=after_runs, function=function, args=args))
    return json.loads(children.python(str(script), cwd=tmp_path).stdout.splitlines()[-1])
