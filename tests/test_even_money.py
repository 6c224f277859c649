"""`Tesselon_odds.even_money` against an exact rational solve of small cases, seeded sessions of the
same rules, and high-precision closed forms of the flat walk at spans far past any table."""

import math
import random
from decimal import Decimal, localcontext
from fractions import Fraction

import pytest

import Tesselon_odds
from model import even_money_model as model

Z_999 = 3.2905  # two-sided 99.9%
KINDS = ("bold_play", "flat")
KEYS = {"success", "error_bound", "expected_loss", "expected_spins"}


def assert_matches(found, exact, initial_cents):
    """found: the module's dict for one kind; exact: the model's Odds."""
    assert set(found) == KEYS and all(type(v) is float for v in found.values())
    assert found["error_bound"] <= 1e-9
    assert abs(Fraction(found["success"]) - exact.success) <= found["error_bound"] + 1e-15
    assert found["expected_spins"] == pytest.approx(float(exact.expected_spins), rel=1e-9, abs=1e-12)
    loss = (initial_cents - exact.expected_final) / 100
    assert found["expected_loss"] == pytest.approx(float(loss), rel=1e-9, abs=1e-12)


# Each case's shape is in its id: how the span divides by the flat stake, whether the table limit
# binds bold play, and stops at the start.
SMALL = [
    pytest.param(1, 100, 20, 50, 10**6, id="unlimited; span not a multiple of the flat stake"),
    pytest.param(1, 100, 18, 48, 10**6, id="unlimited; span a multiple of the flat stake"),
    pytest.param(1, 100, 20, 50, 5, id="limit below the first bold stake; flat stake over the limit"),
    pytest.param(1, 100, 20, 50, 6, id="limit equal to the flat stake"),
    pytest.param(0.01, 1, 0.37, 0.5, 0.13, id="runs at the limit from both ends"),
    pytest.param(0.01, 1, 0.37, 0.5, 0.07, id="long runs at the limit"),
    pytest.param(0.01, 1, 0.37, 0.5, 0.435, id="limit half the span, rounded down to a cent"),
    pytest.param(0.01, 1, 0.37, 0.5, 0.29, id="a limit of 29 cents, though 0.29 * 100 < 29"),
    pytest.param(0.01, 1, 0.37, 0.5, 0.44, id="limit just over half the span"),
    pytest.param(0.02, 0.6, 0.2, 0.37, 0.05, id="flat stake over the limit"),
    pytest.param(0.01, 0.5, 0.23, 0.41, 1, id="a cycle of the doubling map"),
    pytest.param(0.05, 1, 0.3, 0.3, 0.3, id="flat stake exactly reaches the floor"),
    pytest.param(0.05, 1, 0.3, 0.29, 1, id="flat: floor just above a multiple of the stake"),
    pytest.param(0.01, 1.005, 0.125, 0.335, 1, id="amounts rounded as the simulator rounds them"),
    pytest.param(1, 100, 20, 5, 100, id="flat stake does not fit at the start"),
    pytest.param(0.01, 1, 0.01, 0.5, 1, id="a goal of one cent"),
    pytest.param(0.01, 0.3, 0.1, 0.01, 0.01, id="one cent above the floor, a cent a spin"),
]


@pytest.mark.parametrize("base_unit, initial_balance, goal, max_loss, max_stake", SMALL)
def test_small_settings_are_exact(base_unit, initial_balance, goal, max_loss, max_stake):
    table, exact = model.even_money(base_unit, initial_balance, goal, max_loss, max_stake)
    found = Tesselon_odds.even_money(base_unit, initial_balance, goal, max_loss, max_stake)
    assert set(found) == set(KINDS)
    for kind in KINDS:
        assert_matches(found[kind], exact[kind], table.initial)


def test_random_small_settings_are_exact():
    rng = random.Random(2024)
    for _ in range(40):
        base_unit = rng.randint(1, 5) / 100
        initial = rng.randint(10, 80) / 100
        goal = rng.randint(-5, 40) / 100
        max_loss = rng.randint(-5, 50) / 100
        max_stake = rng.randint(1, 60) / 100
        table, exact = model.even_money(base_unit, initial, goal, max_loss, max_stake)
        found = Tesselon_odds.even_money(base_unit, initial, goal, max_loss, max_stake)
        for kind in KINDS:
            assert_matches(found[kind], exact[kind], table.initial)


@pytest.mark.parametrize("goal", [0, 0.0, -0.0, -5, -0.004])
def test_a_goal_already_reached_places_no_bet(goal):
    found = Tesselon_odds.even_money(1, 100, goal, 50, 10)
    for kind in KINDS:
        assert found[kind] == {"success": 1.0, "error_bound": 0.0, "expected_loss": 0.0, "expected_spins": 0.0}


@pytest.mark.parametrize(
    "settings, bold_plays, flat_plays",
    [
        ((1, 100, 20, 5, 100), True, False),  # the flat stake 6 does not fit above 95
        ((1, 100, 20, 50, 5.99), True, False),  # the flat stake is over the table limit
        ((1, 100, 20, -1, 100), False, False),  # the floor lies above the start
        ((1, 100, 20, 0, 100), False, False),  # the start is the floor
        ((1, 100, 20, 0.01, 100), True, False),  # one cent above the floor: bold play stakes it
    ],
)
def test_sessions_that_cannot_start(settings, bold_plays, flat_plays):
    found = Tesselon_odds.even_money(*settings)
    for kind, plays in (("bold_play", bold_plays), ("flat", flat_plays)):
        if plays:
            assert found[kind]["expected_spins"] >= 1 and found[kind]["expected_loss"] > 0
        else:
            assert found[kind] == {"success": 0.0, "error_bound": 0.0, "expected_loss": 0.0, "expected_spins": 0.0}


def walk_reference(i, n):
    """The chance of reaching n before 0 from i with steps +1 (18/37) and -1 (19/37), and the
    walk's expected length, to 50 digits."""
    with localcontext() as context:
        context.prec = 50
        context.Emax, context.Emin = 10**15, -(10**15)
        log_r = (Decimal(19) / Decimal(18)).ln()
        up = (-(n - i) * log_r).exp() * (1 - (-i * log_r).exp()) / (1 - (-n * log_r).exp())
        return up, 37 * (i - n * up)


@pytest.mark.parametrize(
    "settings, i, n, stake_cents",
    [
        # flat: down = (initial - floor) // stake, up = ceil((target - initial) / stake)
        ((0.01, 10**6, 10**6, 10**6, 10**12), 10**8 // 6, 10**8 // 6 + math.ceil(10**8 / 6), 6),
        ((0.01, 4 * 10**11, 10, 4 * 10**11, 10**12), 4 * 10**13 // 6, 4 * 10**13 // 6 + 167, 6),
        ((0.01, 4 * 10**11, 4 * 10**11, 1, 10**12), 16, 16 + math.ceil(4 * 10**13 / 6), 6),
        ((0.05, 1000, 3, 3, 10**12), 300 // 30, 20, 30),
        ((1, 500, 500, 500, 10**12), 50000 // 600, 50000 // 600 + math.ceil(50000 / 600), 600),
    ],
)
def test_flat_betting_at_any_span(settings, i, n, stake_cents):
    found = Tesselon_odds.even_money(*settings)["flat"]
    up, spins = walk_reference(i, n)
    assert abs(found["success"] - float(up)) <= max(found["error_bound"], 1e-300)
    assert found["expected_spins"] == pytest.approx(float(spins), rel=1e-12)
    assert found["expected_loss"] == pytest.approx(float(spins * stake_cents / 37 / 100), rel=1e-12)


@pytest.mark.parametrize("initial, goal, max_loss", [(10**6, 10**6, 10**6), (4 * 10**11, 10, 4 * 10**11), (1, 1, 1)])
def test_bold_play_at_a_one_cent_limit_is_a_walk_of_cents(initial, goal, max_loss):
    found = Tesselon_odds.even_money(1, initial, goal, max_loss, 0.01)["bold_play"]
    up, spins = walk_reference(max_loss * 100, (goal + max_loss) * 100)
    assert abs(found["success"] - float(up)) <= found["error_bound"] + 1e-15
    assert found["expected_spins"] == pytest.approx(float(spins), rel=1e-9)
    assert found["expected_loss"] == pytest.approx(float(spins / 37 / 100), rel=1e-9)


def test_unlimited_bold_play_follows_the_doubling_map():
    # 100 / 20 / 50: stake 20 (win: done); from 80 stake 30 (lose: bust); from 110 stake 10 (lose:
    # back at 100). P = p + q p (p + q P).
    p, q = Fraction(18, 37), Fraction(19, 37)
    chance = (p + q * p * p) / (1 - q * q * p)
    found = Tesselon_odds.even_money(1, 100, 20, 50, 10**6)["bold_play"]
    assert abs(Fraction(found["success"]) - chance) <= found["error_bound"]


SIMULATED = [(1, 100, 20, 50, 10**6), (1, 100, 20, 50, 7), (0.5, 50, 30, 40, 12.5), (0.01, 1, 0.37, 0.5, 0.13)]


@pytest.mark.parametrize("settings", SIMULATED)
@pytest.mark.slow
def test_seeded_sessions_land_within_their_intervals(settings):
    sessions = 20000
    found = Tesselon_odds.even_money(*settings)
    table = model.table_of(*settings)
    rng = random.Random(str(settings))
    for kind, stake_of in (("bold_play", model.bold_stake), ("flat", model.flat_stake)):
        plays = [model.play(table, stake_of, rng) for _ in range(sessions)]
        p = found[kind]["success"]
        share = sum(won for won, _, _ in plays) / sessions
        assert abs(share - p) <= Z_999 * math.sqrt(p * (1 - p) / sessions) + 1e-12, (kind, share, p)
        for values, mean in (([s for _, s, _ in plays], found[kind]["expected_spins"]),
                             ([(table.initial - b) / 100 for _, _, b in plays], found[kind]["expected_loss"])):
            sample_mean = sum(values) / sessions
            deviation = math.sqrt(sum((v - sample_mean) ** 2 for v in values) / (sessions - 1))
            assert abs(sample_mean - mean) <= Z_999 * deviation / math.sqrt(sessions) + 1e-12, (kind, sample_mean, mean)


class TestArguments:
    def test_positions_and_keywords_agree(self):
        names = ["base_unit", "initial_balance", "goal", "max_loss", "max_stake"]
        values = (1, 100, 20, 50, 5)
        assert (Tesselon_odds.even_money(*values) == Tesselon_odds.even_money(**dict(zip(names, values)))
                == Tesselon_odds.even_money(1, 100, max_stake=5, max_loss=50, goal=20))
        import inspect

        assert list(inspect.signature(Tesselon_odds.even_money).parameters) == names

    def test_ints_and_floats_of_the_same_amounts_agree(self):
        assert Tesselon_odds.even_money(1, 100, 20, 50, 5) == Tesselon_odds.even_money(1.0, 100.0, 20.0, 50.0, 5.0)

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: Tesselon_odds.even_money(1, 100, 20, 50), "takes exactly 5 positional arguments (4 given)"),
            (lambda: Tesselon_odds.even_money(1, 100, 20, max_loss=50),
             "missing 1 required positional argument: 'max_stake'"),
            (lambda: Tesselon_odds.even_money(1, 100, 20, 50, 5, 6), "takes exactly 5 positional arguments (6 given)"),
            (lambda: Tesselon_odds.even_money(1, 100, 20, 50, 5, base_unit=1), "multiple values for argument"),
        ],
    )
    def test_wrong_calls(self, call, message):
        with pytest.raises(TypeError) as info:
            call()
        assert message in str(info.value)

    @pytest.mark.parametrize("position, name", list(enumerate(["base_unit", "initial_balance", "goal", "max_loss",
                                                                  "max_stake"])))
    @pytest.mark.parametrize(
        "value, error, text",
        [
            (True, TypeError, "must be an int or a float, not bool"),
            (None, TypeError, "not NoneType"),
            (Fraction(1, 2), TypeError, "not Fraction"),
            (float("nan"), ValueError, "must be finite"),
            (-float("inf"), ValueError, "must be finite"),
            (10**13, ValueError, "at most 1e12"),
        ],
    )
    def test_bad_amounts_name_the_argument(self, position, name, value, error, text):
        args = [1, 100, 20, 50, 5]
        args[position] = value
        with pytest.raises(error) as info:
            Tesselon_odds.even_money(*args)
        assert name in str(info.value) and text in str(info.value)

    @pytest.mark.parametrize(
        "args, message",
        [
            ((0, 100, 20, 50, 5), "base_unit must be positive"),
            ((0.001, 100, 20, 50, 5), "base_unit must be a whole number of cents"),
            ((1, 6 * 10**11, 10, 5 * 10**11, 5), "at most 1e12 in magnitude together"),
            ((1, 100, 20, 50, 0), "max_stake must be positive, not 0"),
            ((1, 100, 20, 50, -5), "max_stake must be positive, not -5"),
            ((1, 100, 20, 50, 0.0099), r"max_stake must be at least a cent \(0.01\), not 0.0099"),
        ],
    )
    def test_refused_settings(self, args, message):
        with pytest.raises(ValueError, match=message):
            Tesselon_odds.even_money(*args)

    def test_a_limit_too_fine_for_bold_play_says_what_would_be_solvable(self):
        with pytest.raises(ValueError) as info:
            Tesselon_odds.even_money(1, 100000, 100000, 100000, 20000)
        message = str(info.value)
        assert "table limit (max_stake) of 20000.00" in message
        assert "at most 10485.76, or of at least 100000.00, would be solvable" in message
        # Both sides of what the message names answer.
        for limit in (10485.76, 100000):
            assert Tesselon_odds.even_money(1, 100000, 100000, 100000, limit)["bold_play"]["error_bound"] <= 1e-9
        assert Tesselon_odds.even_money(1, 100000, 100000, 100000, 10**6)["bold_play"]["success"] == pytest.approx(
            18 / 37, abs=1e-15)

    def test_a_limit_with_many_balances_at_the_largest_realistic_span(self):
        # No strategy beats unlimited bold play on a bet against the player, here 18/37.
        found = Tesselon_odds.even_money(0.01, 10000, 10000, 10000, 1234.57)["bold_play"]
        assert found["error_bound"] <= 1e-9 and 0.3 < found["success"] < 18 / 37
