# Exact chances, expected loss and session length of the Tesselon strategy's sessions.
# It imports nothing of Tesselon and draws nothing from the random generator.

from collections.abc import Iterable
from typing import TypeAlias, TypedDict, type_check_only

_Amount: TypeAlias = int | float

# The shapes of the dicts the functions return: names for type checkers only.

@type_check_only
class SessionProfile(TypedDict):
    success: float
    error_bound: float
    expected_spins: float
    expected_wagered: float
    expected_final_balance: float
    expected_loss: float
    estimate_range: tuple[float, float]

# Its keys are not identifiers, hence the functional form, which cannot be marked as stub-only:
# the leading underscore keeps it out of the runtime comparison.
_LiveOutcomes = TypedDict(
    "_LiveOutcomes",
    {
        "Won": float,
        "Lost": float,
        "Table Limit": float,
        "Tied": float,
        "expected_spins": float,
        "expected_loss": float,
    },
)

_OutcomeChances = TypedDict("_OutcomeChances", {"Won": float, "Lost": float, "Table Limit": float, "Tied": float})
_Quantiles = TypedDict("_Quantiles", {"50": int, "90": int, "99": int})

@type_check_only
class LiveProfile(TypedDict):
    outcomes: _OutcomeChances
    final_balance: list[list[float]]
    expected_bets: float
    bets_quantiles: _Quantiles
    expected_table_spins: float
    table_spins_quantiles: _Quantiles
    largest_stake: list[list[float]]
    expected_loss: float
    quantile_error_bound: float
    unresolved_quantiles: list[str]

@type_check_only
class MapCell(TypedDict):
    goal: _Amount
    max_loss: _Amount
    success: float
    live_won: float
    expected_loss: float
    expected_bets: float

@type_check_only
class ChipRank(TypedDict):
    base_unit: _Amount
    admitted: bool
    success: float
    expected_loss: float
    estimate_range: tuple[float, float]
    search_pick: float

@type_check_only
class EvenMoneyOdds(TypedDict):
    success: float
    error_bound: float
    expected_loss: float
    expected_spins: float

@type_check_only
class EvenMoney(TypedDict):
    bold_play: EvenMoneyOdds
    flat: EvenMoneyOdds

def success_probability(base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount) -> float: ...
def session_profile(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> SessionProfile: ...
def live_outcomes(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, max_corner: _Amount
) -> _LiveOutcomes: ...
def live_profile(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, max_corner: _Amount, wait: int
) -> LiveProfile: ...
def rank_base_units(
    chips: Iterable[_Amount], initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> list[ChipRank]: ...
def even_money(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, max_stake: _Amount
) -> EvenMoney: ...

def settings_map(
    base_unit: _Amount,
    initial_balance: _Amount,
    goals: Iterable[_Amount],
    max_losses: Iterable[_Amount],
    max_corner: _Amount,
) -> list[MapCell]: ...

__version__: str
