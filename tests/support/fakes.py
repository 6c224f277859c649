"""Recording fakes of the host, usable alike against the C++ module and the model.

Every fake of one `Host` appends to the same `CallLog`, so a test sees the
interleaving of table clicks, chart updates, sleeps, prints and random draws
exactly as the module under test produced it.  Arguments are logged as
(type name, value) pairs, so an int that turned into a float, or a fresh list
where the very same list object was expected, shows up as a difference.
"""

import builtins
import datetime as _datetime_module
import random as _random_module
import types

__all__ = [
    "Answers", "Always", "Compute", "Raise", "ScriptExhausted", "Call", "CallLog", "norm",
    "FakeWheelmate", "FakeLiveGraphModule", "FakeTime", "RecordingPrint", "LoggingRandom",
    "LoggingOpen", "fake_datetime_class", "Host", "DEFAULT_DATE",
]


class ScriptExhausted(Exception):
    """The scripted host has nothing more to say.

    Every loop of the strategy waits on a host call, so a finite script (or the
    log's call budget) ends a run that would otherwise never stop.
    """


_MISSING = object()


# ---------------------------------------------------------------- normalisation

def norm(value, log=None):
    """A comparable picture of `value` that keeps its type.

    Lists also carry their identity as a small per-log number (the order in
    which the log first saw them), so two runs compare equal exactly when the
    same pattern of list objects reached the host.
    """
    kind = type(value).__qualname__
    if isinstance(value, list):
        ident = log.identity(value) if log is not None else None
        return (kind, ident, tuple(norm(item, log) for item in value))
    if isinstance(value, tuple):
        return (kind, tuple(norm(item, log) for item in value))
    if isinstance(value, dict):
        return (kind, tuple((norm(k, log), norm(v, log)) for k, v in value.items()))
    if isinstance(value, float):
        # repr tells -0.0 from 0.0 and makes nan equal to itself.
        return (kind, float.__repr__(value))
    if isinstance(value, bool):
        return (kind, bool(value))
    if isinstance(value, int):
        return (kind, int.__index__(value))
    if isinstance(value, str):
        return (kind, str.__str__(value))
    if value is None:
        return (kind, None)
    return (kind, repr(value))


class Call(tuple):
    """One logged call: (name, normalised args, normalised kwargs)."""

    __slots__ = ()

    def __new__(cls, name, args, kwargs):
        return super().__new__(cls, (name, args, kwargs))

    name = property(lambda self: self[0])
    args = property(lambda self: self[1])
    kwargs = property(lambda self: self[2])

    def __repr__(self):
        return f"Call({self[0]!r}, {self[1]!r}, {self[2]!r})"


class CallLog:
    """The shared log of one run.

    `entries` holds the normalised calls (what runs are compared on), `raw`
    the very argument objects (for identity checks).  The log keeps every list
    it saw alive, so an id is never reused within one run.
    """

    def __init__(self, budget=200_000):
        self.entries = []
        self.raw = []
        self.budget = budget
        self._ids = {}
        self._kept = []

    def identity(self, obj):
        key = id(obj)
        if key not in self._ids:
            self._ids[key] = len(self._ids) + 1
            self._kept.append(obj)
        return self._ids[key]

    def record(self, name, args=(), kwargs=None):
        kwargs = dict(kwargs or {})
        if len(self.entries) >= self.budget:
            raise ScriptExhausted(f"call budget of {self.budget} host calls used up")
        entry = Call(name, tuple(norm(a, self) for a in args),
                     tuple((k, norm(v, self)) for k, v in kwargs.items()))
        self.entries.append(entry)
        self.raw.append((name, tuple(args), kwargs))
        return entry

    def names(self):
        return [entry.name for entry in self.entries]

    def calls(self, name):
        """The normalised calls of one operation, in order."""
        return [entry for entry in self.entries if entry.name == name]

    def raw_calls(self, name):
        return [(args, kwargs) for n, args, kwargs in self.raw if n == name]

    def printed(self):
        """The lines printed through the recording print, as print would write them."""
        lines = []
        for name, args, kwargs in self.raw:
            if name == "print":
                lines.append(kwargs.get("sep", " ").join(map(str, args)))
        return lines

    def __len__(self):
        return len(self.entries)

    def __iter__(self):
        return iter(self.entries)

    def __getitem__(self, index):
        return self.entries[index]


# ---------------------------------------------------------------- answer scripts

class Raise:
    """As a scripted answer: raise this very exception object."""

    def __init__(self, exc):
        self.exc = exc


class Answers:
    """One answer per call, in order; then `default` for ever, or ScriptExhausted without one."""

    def __init__(self, items, default=_MISSING):
        self._items = iter(items)
        self._default = default

    def __call__(self, name, args, kwargs):
        try:
            return next(self._items)
        except StopIteration:
            if self._default is _MISSING:
                raise ScriptExhausted(f"no scripted answer left for {name}") from None
            return self._default


class Always:
    """The same answer (the same object) on every call."""

    def __init__(self, value):
        self._value = value

    def __call__(self, name, args, kwargs):
        return self._value

    def __repr__(self):
        # Test ids are made of it: one spelling in every process of a parallel run.
        return f"Always({self._value!r})"


class Compute:
    """The answer is func(*args, **kwargs) of the call."""

    def __init__(self, func):
        self._func = func

    def __call__(self, name, args, kwargs):
        return self._func(*args, **kwargs)


def _as_script(answer):
    return answer if isinstance(answer, (Answers, Always, Compute)) else Always(answer)


class _Scripted:
    """Shared machinery: log the call, then fail or answer as scripted."""

    def _setup_scripts(self, log, prefix):
        self._log = log
        self._prefix = prefix
        self._scripts = {}
        self._failures = {}
        self._counts = {}

    def _call(self, op, args, kwargs, fallback=None):
        self._log.record(self._prefix + op, args, kwargs)
        count = self._counts[op] = self._counts.get(op, 0) + 1
        exc = self._failures.get(op, {}).get(count)
        if exc is not None:
            raise exc
        script = self._scripts.get(op)
        answer = script(op, args, kwargs) if script is not None else fallback(*args, **kwargs)
        if isinstance(answer, Raise):
            raise answer.exc
        return answer

    def script(self, op, answer):
        """Script `op`: an Answers/Always/Compute, or a plain value answered on every call."""
        self._scripts[op] = _as_script(answer)
        return self

    def answers(self, op, items, default=_MISSING):
        return self.script(op, Answers(items, default))

    def fail(self, op, exc, on_call=1):
        """Make the `on_call`-th call of `op` raise the very object `exc` (after it is logged)."""
        self._failures.setdefault(op, {})[on_call] = exc
        return self

    def call_count(self, op):
        return self._counts.get(op, 0)


# ---------------------------------------------------------------- Wheelmate

class FakeWheelmate(types.ModuleType, _Scripted):
    """A scripted table behind the host's automation interface.

    Without a script of its own, the table behaves like a small simulation:
    `history` is the table's result list, latest first; every call of
    `bet_time_closed` plays the next of the `upcoming` spins (it raises
    ScriptExhausted when none is left); `result_check(c, t, i)` reads the i-th
    latest result; `is_there_a_difference` answers whether a spin was played
    since the last `save_last_results`.  Every other operation answers with a
    plain default (see DEFAULTS) unless scripted with `script`, `answers` or
    `fail`.
    """

    OPERATIONS = (
        "save_last_results", "is_there_a_difference", "can_I_bet", "bet_time_closed",
        "result_check", "get_base_units", "click_at_base_unit", "click_on_black",
        "click_on_square", "click_at_undo", "click_at_repeat", "click_at_double",
        "find_best_combination", "max_bets", "is_light", "mute", "speak_message",
        "format_time", "save_balance", "save_data", "send_email",
    )

    def __init__(self, log, *, history=(), upcoming=()):
        types.ModuleType.__init__(self, "Wheelmate")
        self._setup_scripts(log, "Wheelmate.")
        self.history = list(history)
        self.upcoming = list(upcoming)
        self._saved_length = None
        defaults = {
            "save_last_results": self._default_save_last_results,
            "is_there_a_difference": lambda *a, **k: len(self.history) != self._saved_length,
            "can_I_bet": lambda *a, **k: True,
            "bet_time_closed": self._default_bet_time_closed,
            "result_check": self._default_result_check,
            "get_base_units": lambda *a, **k: [0.1, 0.5, 1, 5, 25],
            "find_best_combination": lambda casino, table, currency, amount, version: {amount: 1},
            "max_bets": lambda *a, **k: [0.1, 5000, 2500, 1000],
            "is_light": lambda *a, **k: False,
            "format_time": lambda seconds: f"{seconds}s",
        }
        for op in self.OPERATIONS:
            setattr(self, op, self._operation(op, defaults.get(op, lambda *a, **k: None)))

    def _operation(self, op, fallback):
        def operation(*args, **kwargs):
            return self._call(op, args, kwargs, fallback)
        operation.__name__ = operation.__qualname__ = op
        return operation

    def closing_answers(self, items, default=True):
        """Script the answers of `bet_time_closed` while every call still plays the next spin."""
        answers = Answers(items, default)

        def answer(*args, **kwargs):
            self._default_bet_time_closed()
            return answers("bet_time_closed", args, kwargs)

        return self.script("bet_time_closed", Compute(answer))

    def _default_save_last_results(self, *args, **kwargs):
        self._saved_length = len(self.history)

    def _default_bet_time_closed(self, *args, **kwargs):
        if not self.upcoming:
            raise ScriptExhausted("the table has no more spins")
        self.history.insert(0, self.upcoming.pop(0))
        return True

    def _default_result_check(self, casino, table, i):
        if not 1 <= i <= len(self.history):
            raise ScriptExhausted(f"the table shows no result number {i}")
        return self.history[i - 1]


# ---------------------------------------------------------------- Live_Graph

class FakeLiveGraphModule(types.ModuleType, _Scripted):
    """`Live_Graph` whose `LiveGraph` logs its construction and every method call.

    Method calls are logged as "live_graph.<method>"; list arguments are logged
    with their identity (see `norm`), so a test can tell whether the chart got
    the very same list objects on every update.  `instances` keeps the charts made.
    """

    def __init__(self, log):
        types.ModuleType.__init__(self, "Live_Graph")
        self._setup_scripts(log, "")
        self.instances = []
        fake = self

        def nothing(*args, **kwargs):
            return None

        class LiveGraph:
            def __init__(self, *args, **kwargs):
                fake._call("LiveGraph", args, kwargs, nothing)
                fake.instances.append(self)

            def update_graph(self, *args, **kwargs):
                return fake._call("live_graph.update_graph", args, kwargs, nothing)

            def keep_alive(self, *args, **kwargs):
                return fake._call("live_graph.keep_alive", args, kwargs, nothing)

            def run(self, *args, **kwargs):
                return fake._call("live_graph.run", args, kwargs, nothing)

        self.LiveGraph = LiveGraph


# ---------------------------------------------------------------- time, print, datetime, random, open

class FakeTime(types.ModuleType, _Scripted):
    """`time` with a virtual clock: `sleep` advances it at once, `time` reads it.

    `time` may be scripted (e.g. answers("time", [1000.0, 1059.9])) to set the
    readings directly; `sleep_hook(seconds)`, when given, runs inside every
    sleep (a test can let the "host" act while the module waits).
    """

    def __init__(self, log, start=1_700_000_000.0, sleep_hook=None):
        types.ModuleType.__init__(self, "time")
        self._setup_scripts(log, "time.")
        self.now = start
        self.sleep_hook = sleep_hook

        def sleep(*args, **kwargs):
            return self._call("sleep", args, kwargs, self._advance)

        def time(*args, **kwargs):
            return self._call("time", args, kwargs, lambda: self.now)

        self.sleep = sleep
        self.time = time

    def _advance(self, seconds):
        self.now += seconds
        if self.sleep_hook is not None:
            self.sleep_hook(seconds)


class RecordingPrint:
    """A `print` to bind on the module under test: logs the call, writes nothing."""

    def __init__(self, log):
        self._log = log

    def __call__(self, *args, **kwargs):
        self._log.record("print", args, kwargs)


DEFAULT_DATE = _datetime_module.datetime(2025, 3, 5, 14, 30, 15)


def fake_datetime_class(log, moment=DEFAULT_DATE):
    """A stand-in for the class `datetime` whose `now()` is logged and fixed at `moment`."""

    class datetime:
        @staticmethod
        def now(*args, **kwargs):
            log.record("datetime.now", args, kwargs)
            return moment

    return datetime


class LoggingRandom(types.ModuleType):
    """A `random` stand-in whose randint logs and answers from a script or its own generator.

    It never touches the interpreter's shared generator.
    """

    def __init__(self, log, spins=None, seed=12345):
        types.ModuleType.__init__(self, "random")
        self._log = log
        self._spins = None if spins is None else Answers(spins)
        self._own = _random_module.Random(seed)

    def randint(self, *args, **kwargs):
        self._log.record("random.randint", args, kwargs)
        if self._spins is not None:
            return self._spins("randint", args, kwargs)
        return self._own.randint(*args, **kwargs)


class LoggingOpen:
    """An `open` to bind on the module under test: logs the call and opens the real file."""

    def __init__(self, log):
        self._log = log
        self.files = []

    def __call__(self, *args, **kwargs):
        self._log.record("open", args, kwargs)
        handle = builtins.open(*args, **kwargs)
        self.files.append(handle)
        return handle


# ---------------------------------------------------------------- one host

class Host:
    """One set of fakes on one shared log, ready to be installed into a module.

    `bindings` are the module globals to replace during a run (Wheelmate,
    Live_Graph, time, print and datetime by default; `bind` adds more, e.g. a
    fake `scan_n_numbers` or `random`); `patches` are attributes of other
    objects to replace during the run (e.g. `random.randint` of the real module).
    """

    def __init__(self, *, history=(), upcoming=(), clock=1_700_000_000.0, date=DEFAULT_DATE,
                 budget=200_000):
        self.log = CallLog(budget)
        self.wheelmate = FakeWheelmate(self.log, history=history, upcoming=upcoming)
        self.live_graph = FakeLiveGraphModule(self.log)
        self.time = FakeTime(self.log, start=clock)
        self.print = RecordingPrint(self.log)
        self.datetime = fake_datetime_class(self.log, date)
        self.bindings = {
            "Wheelmate": self.wheelmate,
            "Live_Graph": self.live_graph,
            "time": self.time,
            "print": self.print,
            "datetime": self.datetime,
        }
        self.patches = []

    def bind(self, name, obj):
        """Replace the module global `name` with `obj` during the run."""
        self.bindings[name] = obj
        return obj

    def unbind(self, name):
        """Leave the module's own `name` in place during the run."""
        self.bindings.pop(name, None)

    def patch(self, target, name, obj):
        self.patches.append((target, name, obj))
        return obj

    def recorder(self, name, answer=None):
        """A logging stand-in function (e.g. for `Tesselon_Simulator`) answering as scripted."""
        scripted = _Scripted()
        scripted._setup_scripts(self.log, "")
        if answer is not None:
            scripted.script(name, answer)

        def stand_in(*args, **kwargs):
            return scripted._call(name, args, kwargs, lambda *a, **k: None)

        stand_in.__name__ = stand_in.__qualname__ = name
        stand_in.scripted = scripted
        return stand_in

    @property
    def printed(self):
        return self.log.printed()
