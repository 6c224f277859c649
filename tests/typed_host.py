"""Host code as a type checker sees it: every function of the modules, called as a host would.

Never run; `mypy --strict` checks it against the installed stubs (test_typing.py). Each
`assert_type` pins a return type, so a stub that went missing or turned into Any fails.
"""

import os
import pathlib
from typing import Any, Literal, assert_type

import Tesselon
import Tesselon_installer


def strategy(settings: pathlib.Path) -> None:
    record = assert_type(Tesselon.read_data_from_file(settings), Any)
    assert_type(Tesselon.read_data_from_file(os.fspath(settings)), Any)
    assert_type(Tesselon.process_data({"wait": record}), Any)
    Tesselon.scan_n_numbers("Stake_us", "Lightning", "USD", 100.0, 100, "2.1", 4, True)
    Tesselon.Tesselon_Strategy("Stake_us", "Lightning", "USD", 0.1, 100, 120, 50, 0, "me@example.com", "2.1",
                               liveStats=False)
    answer = Tesselon.Tesselon_Simulator(0.1, 100, 120, 50)
    assert_type(answer, Literal["yes", "no"])
    assert_type(Tesselon.Tesselon_Percentage(base_unit=1, initial_balance=100, goal=120, max_loss=50), float)
    chip, percentage = Tesselon.Tesselon_Optimal_Base_Unit("Stake_us", "Lightning", "USD", 100, 120, 50)
    assert_type(chip, Any)
    assert_type(percentage, float)


def installer(page: pathlib.Path, script: str) -> None:
    Tesselon_installer.add_code_after_line(page, "<p>", "<body>")
    Tesselon_installer.add_code_after_two_lines(script, "x = 1;\n", "function start() {")
    Tesselon_installer.add_code_after_three_lines(os.fsencode(script), "y = 2;\n", "function start() {")
    Tesselon_installer.delete_blocks_from_html_file(page, ['<div id="tesselon">'])
    Tesselon_installer.delete_blocks_from_js_file(script, ("function tesselon()",))
    assert_type(Tesselon_installer.code1, str)
    assert_type(Tesselon_installer.file_path_html, str)
