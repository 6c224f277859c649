"""Generated inputs against the model, meant to run under the sanitizers as well.

The installer's functions get arbitrary bytes for a file (undecodable ones, NULs, lone carriage
returns, long lines), arbitrary text for markers, anchors and insertions (lone surrogates that
cannot be written included), markers and anchors of other types, paths as text, bytes or path
objects, and chains of calls on the same file. The simulator gets amounts of every numeric type
the interpreter knows, at any magnitude, NaN and the infinities included."""

import contextlib
import os
import pathlib
import tempfile
from decimal import Decimal

from hypothesis import given, settings, strategies as st

import Tesselon_installer
from support.differential import FAST, differential
from support.fakes import Host, LoggingRandom

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVALS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]
GENERATED = settings(FAST, max_examples=120)


class Text(str):
    """A text type of the host's own."""


# ---------------------------------------------------------------- the installer

SIGNIFICANT = ["MARK", "<div", "</div>", "{", "}", "\n", "\r", "\r\n", " ", "é", "\x00", "\udcff", "<DIV>"]
texts = st.lists(st.sampled_from(SIGNIFICANT) | st.text(max_size=6), max_size=8).map("".join)
contents = st.one_of(
    st.binary(max_size=200),
    texts.map(lambda t: t.encode("utf-8", "surrogatepass")),
    st.lists(texts, max_size=6).map(lambda lines: "\n".join(lines).encode("utf-8", "replace")),
    st.just(b"MARK " + b"x" * 5000 + b"\n{\n}\n"),
)
others = st.sampled_from([None, 5, 2.5, b"MARK", ["MARK"], Text("MARK"), Text(""), object()])
anchors = texts | others
markers = st.one_of(st.lists(texts | others, max_size=4), st.lists(texts, max_size=3).map(tuple), texts, others)
calls = st.one_of(
    st.tuples(st.sampled_from(INSERTIONS), st.tuples(texts | others, anchors)),
    st.tuples(st.sampled_from(REMOVALS), st.tuples(markers)),
)
path_kinds = st.sampled_from([str, os.fsencode, pathlib.Path])


def printed_by(module):
    """Collects what `module` prints while the context lasts."""
    lines = []

    @contextlib.contextmanager
    def capture():
        module.print = lambda *args, **kwargs: lines.append(tuple(map(str, args)))
        try:
            yield lines
        finally:
            del module.print
    return capture()


def play(module, folder, content, path_kind, chain):
    """Runs the chain of calls on one file; answers, for each call, what it printed and raised
    and the bytes and folder listing it left."""
    path = os.path.join(folder, "page.txt")
    with open(path, "wb") as file:
        file.write(content)
    seen = []
    for name, args in chain:
        error = None
        with printed_by(module) as lines:
            try:
                getattr(module, name)(path_kind(path), *args)
            except Exception as e:  # compared between the module and the model
                error = (type(e), str(e))
        with open(path, "rb") as file:
            seen.append((list(lines), error, file.read(), sorted(os.listdir(folder))))
    return seen


@GENERATED
@given(content=contents, chain=st.lists(calls, min_size=1, max_size=4), path_kind=path_kinds)
def test_chains_of_calls_on_generated_files(installer_model, content, chain, path_kind):
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        assert play(Tesselon_installer, first, content, path_kind, chain) == play(
            installer_model, second, content, path_kind, chain)


# ---------------------------------------------------------------- the simulator

def of_every_type(value):
    """Strategies for one amount near `value`, in every numeric type and some that are not."""
    return st.one_of(
        st.just(value), st.just(float(value)), st.just(-value),
        st.integers(-3, 3).map(lambda k: value + k),
        st.floats(allow_nan=True, allow_infinity=True),
        st.integers(-(10 ** 30), 10 ** 30), st.booleans(),
        st.fractions(max_denominator=1000).map(lambda f: f * value),
        st.decimals(allow_nan=True, allow_infinity=True, places=3),
        st.sampled_from([Decimal("sNaN"), 2 ** 53 + 1, 2.0 ** 33, -0.0, 10 ** 400, "1", None]),
    )


amounts = st.tuples(of_every_type(1), of_every_type(100), of_every_type(20), of_every_type(50))
spins = st.lists(st.integers(0, 36), min_size=1, max_size=60)


def bounded(spin_list):
    """A `random` with these spins only: whatever the amounts, a session ends (ScriptExhausted
    at the latest) for the model as for the module."""
    def make():
        h = Host()
        h.bind("random", LoggingRandom(h.log, spin_list))
        return h
    return make


def ends_soon(*amounts):
    """Amounts whose sessions on the real generator are sure to end within a few hundred spins:
    ints and floats of moderate size, a base unit of whole cents (a rounded-up corner share
    would make every win gain more than the plan says) and a stop-loss of at most 40 of them."""
    base_unit, initial_balance, goal, max_loss = amounts
    if not all(type(a) in (int, float) and abs(a) < 2 ** 40 for a in amounts):
        return False
    cents = base_unit * 100
    return cents >= 1 and abs(cents - round(cents)) < 1e-9 and abs(max_loss) <= 40 * base_unit


@settings(FAST, max_examples=200)
@given(amounts=amounts, spin_list=spins, seed=st.integers(0, 2 ** 32 - 1))
def test_simulations_of_generated_amounts(impl, ref, amounts, spin_list, seed):
    differential(impl, ref, bounded(spin_list), "Tesselon_Simulator", *amounts)
    if ends_soon(*amounts):
        differential(impl, ref, Host, "Tesselon_Simulator", *amounts, seed=seed)


@settings(FAST, max_examples=40)
@given(amounts=amounts, spin_list=spins)
def test_estimates_of_generated_amounts(impl, ref, amounts, spin_list):
    differential(impl, ref, bounded(spin_list * 5), "Tesselon_Percentage", *amounts)
