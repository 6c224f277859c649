# The Tesselon strategy: six corners, a doubling progression that resets at a new high.
# Importing the module imports the host's Wheelmate and Live_Graph modules.

import json as json
import os as os
import random as random
import time as time
import types
from collections.abc import Mapping
from datetime import datetime as datetime
from typing import Any, Literal, TypeAlias

Wheelmate: types.ModuleType
Live_Graph: types.ModuleType

_Amount: TypeAlias = int | float
# The reader hands the path to os.stat and open, which take all of these.
_Path: TypeAlias = str | bytes | os.PathLike[str] | os.PathLike[bytes]

def read_data_from_file(file_path: _Path) -> Any: ...
def process_data(data: Mapping[str, Any]) -> Any: ...
def scan_n_numbers(
    casino: str,
    table: str,
    currency: str,
    balance: _Amount,
    initial_balance: _Amount,
    version: Any,
    scan_times: int,
    just_start: bool | int,
) -> None: ...
def Tesselon_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    number: int,
    to_addr: str,
    version: Any,
    liveStats: bool,
) -> None: ...
def Tesselon_Simulator(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> Literal["yes", "no"]: ...
def Tesselon_Percentage(base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount) -> float: ...
def Tesselon_Optimal_Base_Unit(
    casino: str, table: str, currency: str, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> tuple[Any, float]: ...  # the host's own chip object, and its percentage

__version__: str
