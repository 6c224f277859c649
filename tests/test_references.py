"""References: no argument, host answer or intermediate object is kept or released once too
often. Every object handed to a call is a fresh one (small ints and None are immortal in 3.12,
so their counts say nothing); its reference count must be the same after many calls, on the
way that succeeds as on the ways that fail. Then object counts after many live sessions, and
the memory that the module itself allocates, which must stay flat over thousands of
simulations and hundreds of live sessions."""

import gc
import inspect
import itertools
import random
import sys
import tracemalloc
import types

import pytest

import Live_Graph
import Tesselon
import Tesselon_installer
import Wheelmate

CALLS = 40


class Count(int):
    """An int that is a fresh object each time it is made."""


class Spin(int):
    pass


def fresh_text(text):
    return "".join(list(text))


class Refusal(Exception):
    pass


def counts(objects):
    return [sys.getrefcount(o) for o in objects]


def assert_kept_alike(call, objects, expected_error=None, calls=CALLS):
    """`call()` `calls` times; afterwards every object in `objects` has the reference count it
    had before. A call may be expected to raise `expected_error` (a type)."""
    def once():
        try:
            call()
        except Exception as error:
            assert expected_error is not None and isinstance(error, expected_error), error
            # A traceback keeps the frames of the host's functions, with their arguments.
            error.__traceback__ = error.__context__ = None
        else:
            assert expected_error is None, "the call did not fail"
    once()  # names interned, caches filled
    before = counts(objects)
    for _ in range(calls):
        once()
    assert counts(objects) == before


# ---------------------------------------------------------------- a host that keeps nothing

class Table:
    """A host table made of plain functions that answer preset objects and remember nothing of
    what they are given; `fail` names an operation that raises on its `on_call`-th call."""

    def __init__(self, fail=None, on_call=1):
        self.yes, self.chips = [1], [float("0.5"), float("1.5")]
        self.limits = [float("0.1"), float("5000"), float("2500"), float("1000")]
        self.miss, self.hit, self.loss = Spin(9), Spin(2), Spin(4)
        self.share_key, self.share_count = float("1.0"), Count(1)
        self.composition = {self.share_key: self.share_count}
        self.duration = fresh_text("0:00:10")
        self.error = Refusal(f"{fail} failed")
        self.chart = types.SimpleNamespace(update_graph=self._nothing, keep_alive=self._nothing, run=self._nothing)
        answers = {
            "can_I_bet": lambda c, t: self.yes, "bet_time_closed": lambda c, t: self.yes,
            "is_there_a_difference": lambda c, t: self.yes, "is_light": lambda c, t: [],
            "result_check": self._result_check, "get_base_units": lambda c, t, cur: self.chips,
            "find_best_combination": lambda c, t, cur, amount, v: self.composition,
            "max_bets": lambda c, t: self.limits, "format_time": lambda seconds: self.duration,
        }
        self.module = types.ModuleType("Wheelmate")
        self.calls = {}
        for op in ("save_last_results", "click_at_base_unit", "click_on_black", "click_on_square", "click_at_undo",
                   "click_at_repeat", "click_at_double", "mute", "speak_message", "save_balance", "save_data",
                   "send_email", *answers):
            setattr(self.module, op, self._operation(op, answers.get(op, self._nothing), fail, on_call))
        self.graph = types.SimpleNamespace(LiveGraph=lambda *args: self.chart)
        self.clock = types.SimpleNamespace(sleep=self._nothing, time=lambda: 1000.0)
        # The real date's strftime keeps some of its strings for itself, now and then: that
        # would blur the count of what the module keeps.
        self.day = types.SimpleNamespace(strftime=lambda format: fresh_text("05/03/2025"))
        self.calendar = types.SimpleNamespace(now=lambda: types.SimpleNamespace(date=lambda: self.day))
        # Misses for the scanner's history, then losses to reach the repeat and double bets.
        self.spin_order((self.miss, self.miss, self.loss, self.loss, self.hit, self.hit, self.hit, self.hit))

    @staticmethod
    def _nothing(*args, **kwargs):
        return None

    def spin_order(self, spins):
        """The table's spins, over and over (a tuple, so no copy of them piles up)."""
        self.spins, self.played = spins, 0

    def _result_check(self, casino, table, i):
        self.played += 1
        return self.spins[self.played % len(self.spins)]

    def _operation(self, op, answer, fail, on_call):
        def operation(*args, **kwargs):
            self.calls[op] = self.calls.get(op, 0) + 1
            if op == fail and self.calls[op] % on_call == 0:
                raise self.error
            return answer(*args, **kwargs)
        return operation

    def answers(self):
        return [self.yes, *self.chips, self.chips, *self.limits, self.limits, self.miss, self.hit, self.loss,
                self.share_key, self.share_count, self.composition, self.duration, self.error, self.chart, self.day]


@pytest.fixture
def bound(monkeypatch):
    """Installs a Table's modules into Tesselon for the test."""
    def install(table):
        for name, value in (("Wheelmate", table.module), ("Live_Graph", table.graph), ("time", table.clock),
                            ("datetime", table.calendar), ("print", Table._nothing)):
            monkeypatch.setattr(Tesselon, name, value, raising=False)
        return table
    return install


def session_arguments():
    return [fresh_text("Evo"), fresh_text("t-1"), fresh_text("EUR"), float("1.0"), float("100.0"),
            float("20.0"), float("50.0"), Count(2), fresh_text("me@example.org"), fresh_text("v1"), [1]]


# Where each operation fails, so that every step of a session ends in an error at least once.
FAILURES = [None, "max_bets", "is_light", "can_I_bet", "find_best_combination", "click_on_square",
            "click_at_repeat", "click_at_double", "bet_time_closed", "result_check", "get_base_units",
            "format_time", "save_balance", "save_data", "send_email"]


class TestReferenceCounts:
    @pytest.mark.parametrize("fail", FAILURES)
    def test_a_live_session(self, bound, fail):
        table = bound(Table(fail, on_call=2 if fail in ("can_I_bet", "result_check", "bet_time_closed") else 1))
        args = session_arguments()
        if fail == "is_light":
            table.module.is_light = lambda c, t: table.yes
            table.module.mute = table._operation("is_light", Table._nothing, "is_light", 1)
        assert_kept_alike(lambda: Tesselon.Tesselon_Strategy(*args), args + table.answers(),
                          Refusal if fail else None)

    @pytest.mark.parametrize("casino, fail", [
        ("Evo", None), ("Evo", "result_check"), ("Evo", "get_base_units"), ("Evo", "click_at_undo"),
        ("Stake_us", None), ("Stake_us", "result_check"), ("Stake_us", "is_there_a_difference")])
    def test_the_scanner(self, bound, casino, fail):
        table = bound(Table(fail, on_call=3))
        table.spin_order((table.miss, table.hit, table.miss, table.miss, table.miss))
        args = [fresh_text(casino), fresh_text("t-1"), fresh_text("EUR"), float("94.0"), float("100.0"),
                fresh_text("v1"), Count(3), Count(1)]
        assert_kept_alike(lambda: Tesselon.scan_n_numbers(*args), args + table.answers(),
                          Refusal if fail else None)

    @pytest.mark.parametrize("amounts", [
        pytest.param(lambda: [float("0.35"), float("100.0"), float("20.0"), float("50.0")], id="native"),
        pytest.param(lambda: [Count(1), Count(100), Count(20), Count(50)], id="int subclass"),
        pytest.param(lambda: [float("0.35"), float("100.0"), float("20.0"), float("inf")], id="refused"),
        pytest.param(lambda: [fresh_text("1"), float("100.0"), float("20.0"), float("50.0")], id="not a number"),
    ])
    def test_the_simulations(self, bound, amounts):
        bound(Table())
        args = amounts()
        error = None if isinstance(args[0], (float, Count)) and args[3] != float("inf") else (ValueError, TypeError)
        assert_kept_alike(lambda: Tesselon.Tesselon_Simulator(*args), args, error)
        assert_kept_alike(lambda: Tesselon.Tesselon_Percentage(*args), args, error, calls=3)

    def test_a_simulation_on_a_host_generator(self, bound, monkeypatch):
        """Every spin drawn by calling `randint`, whose answers are fresh objects."""
        bound(Table())
        spins = [Spin(n) for n in range(37)]
        generator = random.Random(3)
        monkeypatch.setattr(Tesselon, "random",
                            types.SimpleNamespace(randint=lambda a, b: spins[generator.randint(a, b)]))
        args = [float("0.35"), float("100.0"), float("20.0"), float("50.0")]
        assert_kept_alike(lambda: Tesselon.Tesselon_Simulator(*args), args + spins)

    @pytest.mark.parametrize("fail", [None, "get_base_units"])
    def test_the_search(self, bound, fail):
        table = bound(Table(fail))
        args = [fresh_text("Evo"), fresh_text("t-1"), fresh_text("EUR"), float("30.0"), float("5.0"), float("12.0")]
        # The answer holds the chosen chip; it is dropped before the counts are taken.
        assert_kept_alike(lambda: Tesselon.Tesselon_Optimal_Base_Unit(*args) and None, args + table.answers(),
                          Refusal if fail else None)

    @pytest.mark.parametrize("content, error", [('{"wait": "3"}', None), ("{", ValueError), ("", None)])
    def test_the_settings_reader(self, tmp_path, content, error):
        path = tmp_path / "form_data.txt"
        path.write_text(content)
        file_path, record = fresh_text(str(path)), {fresh_text("wait"): float("3.0")}
        assert_kept_alike(lambda: Tesselon.read_data_from_file(file_path), [file_path], error)
        assert_kept_alike(lambda: Tesselon.process_data(record), [record, *record, *record.values()])

    def test_the_wait_count_from_the_settings_file(self, bound, tmp_path, monkeypatch):
        table = bound(Table())
        monkeypatch.setenv("APPDATA", str(tmp_path))
        path = tmp_path / "Parlaywise_Roulette" / "form_data.txt"
        path.parent.mkdir()
        args = session_arguments()
        args[7] = float("0.0")

        def session():
            path.write_text('{"wait": " 2 "}')
            Tesselon.Tesselon_Strategy(*args)
        assert_kept_alike(session, args + table.answers())

    @pytest.mark.parametrize("name", ["add_code_after_line", "add_code_after_two_lines",
                                      "add_code_after_three_lines"])
    @pytest.mark.parametrize("target, code", [("MARK", "\nX\n"), ("ABSENT", "X"), ("MARK", b"not text")])
    def test_the_insertions(self, tmp_path, monkeypatch, name, target, code):
        monkeypatch.setattr(Tesselon_installer, "print", lambda *args: None, raising=False)
        page = tmp_path / "page.html"
        args = [fresh_text(str(page)), code if isinstance(code, bytes) else fresh_text(code), fresh_text(target)]

        def insert():
            page.write_text("a\nMARK\nb\nc\nd\n")
            getattr(Tesselon_installer, name)(*args)
        assert_kept_alike(insert, args)
        assert_kept_alike(lambda: getattr(Tesselon_installer, name)(args[0] + "-missing", *args[1:]), args)

    @pytest.mark.parametrize("name", ["delete_blocks_from_html_file", "delete_blocks_from_js_file"])
    @pytest.mark.parametrize("markers, error", [(["MARK", "other"], None), (["MARK", 5], TypeError)])
    def test_the_removals(self, tmp_path, name, markers, error):
        page = tmp_path / "page.js"
        markers = [fresh_text(m) if isinstance(m, str) else m for m in markers]
        args = [fresh_text(str(page)), markers]

        def remove():
            page.write_text("a\n<div MARK {\n}\n</div>\nb\n")
            getattr(Tesselon_installer, name)(*args)
        assert_kept_alike(remove, args + markers, error)


# ---------------------------------------------------------------- many sessions

@pytest.fixture
def simulated_table(tmp_path, monkeypatch):
    """The stand-in host on an accelerated clock, storing into the test's folder."""
    monkeypatch.setattr(Live_Graph, "OUTPUT_DIR", str(tmp_path))
    monkeypatch.setattr(Live_Graph, "print", lambda *args: None, raising=False)
    monkeypatch.setattr(Tesselon, "time", Wheelmate.clock)
    seeds = itertools.count(1)
    yield lambda live: live_session(next(seeds), str(tmp_path), live)
    Wheelmate.configure()


def live_session(seed, folder, live):
    Wheelmate.configure(seed=seed, data_dir=folder)
    Tesselon.Tesselon_Strategy("Evo", "t-1", "EUR", 1, 100, 20, 50, 2, "me@example.org", "v1", live)


def tracked_objects():
    gc.collect()
    return len(gc.get_objects())


def test_object_counts_stay_level_over_hundreds_of_live_sessions(simulated_table):
    """On the stand-in host, with and without the chart: a container kept by each session
    would add a hundred."""
    for live in (False, True):
        for _ in range(20):
            simulated_table(live)
        before = tracked_objects()
        for _ in range(100):
            simulated_table(live)
        assert tracked_objects() - before < 20


def simulate():
    Tesselon.Tesselon_Simulator(0.35, 100.0, 20, 50)  # measured


def play_live(args):
    Tesselon.Tesselon_Strategy(*args)  # measured


def estimate_and_search():
    Tesselon.Tesselon_Percentage(0.5, 50.0, 10, 25)  # measured
    Tesselon.Tesselon_Optimal_Base_Unit("c", "t", "EUR", 50, 10, 25)  # measured


class TestMemoryStaysFlat:
    """Objects the module makes and forgets to release pile up as allocations attributed to the
    line that called it (while the extension runs, the innermost Python frame is its caller's).
    The first round fills the interpreter's free lists and caches; in every round after it, a
    leak of a single object per call (16 bytes at the least) would exceed the bound."""

    @pytest.fixture(autouse=True)
    def tracing(self, monkeypatch):
        monkeypatch.setattr(Tesselon, "print", lambda *args: None, raising=False)
        tracemalloc.start(1)
        yield
        tracemalloc.stop()

    @staticmethod
    def allocated(measured):
        """Bytes allocated on the lines of `measured` marked "# measured" and not yet freed."""
        gc.collect()
        first = measured.__code__.co_firstlineno
        lines = [first + offset for offset, text in enumerate(inspect.getsourcelines(measured)[0])
                 if text.rstrip().endswith("# measured")]
        filters = [tracemalloc.Filter(True, __file__, line) for line in lines]
        return sum(trace.size for trace in tracemalloc.take_snapshot().filter_traces(filters).traces)

    def least_growth(self, call, measured, calls, rounds=4):
        """The least growth of the allocations of `measured` over one of the rounds after the
        first, each of `calls` calls of `call`. A leak grows every round; what the interpreter
        and the host keep now and then for their own purposes (caches that fill up, state of
        the last session) does not."""
        grown = []
        for _ in range(rounds):
            before = self.allocated(measured)
            for _ in range(calls):
                call()
            grown.append(self.allocated(measured) - before)
        return min(grown[1:])

    @pytest.mark.parametrize("random_kind", ["native", "host generator"])
    @pytest.mark.slow
    def test_thousands_of_simulations(self, monkeypatch, random_kind):
        if random_kind == "host generator":
            monkeypatch.setattr(Tesselon, "random", types.SimpleNamespace(randint=random.Random(5).randint))
        calls = 1000 if random_kind == "native" else 200
        assert self.least_growth(simulate, simulate, calls) < 16 * calls

    def test_estimates_and_searches(self, monkeypatch):
        monkeypatch.setattr(Tesselon, "Wheelmate", types.SimpleNamespace(get_base_units=lambda *a: [0.5, 1, 90]))
        assert self.least_growth(estimate_and_search, estimate_and_search, 4) < 16 * 4

    def test_hundreds_of_live_sessions(self, bound):
        """On the host that keeps nothing (the caches of the stand-in host and of the real date
        would blur the count), with the chart, a wait and every kind of bet."""
        bound(Table())
        args = session_arguments()
        assert self.least_growth(lambda: play_live(args), play_live, 50) < 16 * 50
