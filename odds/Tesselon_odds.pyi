# Exact chances, expected loss and session length of the Tesselon strategy's sessions.
# It imports nothing of Tesselon and draws nothing from the random generator.

from collections.abc import Iterable
from typing import TypeAlias, TypedDict

_Amount: TypeAlias = int | float

class SessionProfile(TypedDict):
    success: float
    error_bound: float
    expected_spins: float
    expected_wagered: float
    expected_final_balance: float
    expected_loss: float
    estimate_range: tuple[float, float]

LiveOutcomes = TypedDict(
    "LiveOutcomes",
    {
        "Won": float,
        "Lost": float,
        "Table Limit": float,
        "Tied": float,
        "expected_spins": float,
        "expected_loss": float,
    },
)

class ChipRank(TypedDict):
    base_unit: _Amount
    admitted: bool
    success: float
    expected_loss: float
    estimate_range: tuple[float, float]
    search_pick: float

def success_probability(base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount) -> float: ...
def session_profile(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> SessionProfile: ...
def live_outcomes(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, max_corner: _Amount
) -> LiveOutcomes: ...
def rank_base_units(
    chips: Iterable[_Amount], initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> list[ChipRank]: ...
