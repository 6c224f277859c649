"""How every subcommand reads its flags' values, and says which flag an error of the solver is about.

Numbers are read as the host holds them: what Python's int() reads is an int (so `1`, `+1`,
`1_000` and the same digits in any script, such as `١٢` or fullwidth `１２`, are the ints 1, 1,
1000 and 12), anything else that float() reads is a float (`0.5`, `1e1`, `nan`). A zero's sign
means nothing to the rules, and `-0.0` is read as 0.0, so that no report ever shows -0.
"""

import argparse
import math
import re


def _number(text):
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    return value + 0.0  # -0.0 + 0.0 is 0.0


def amount(text):
    """An amount as the host holds it: "1" is the int 1, "0.5" the float 0.5."""
    return _number(text)


def amounts(text):
    """Amounts separated by commas, each read as `amount` reads it."""
    parts = text.split(",")
    if not all(part.strip() for part in parts):
        raise argparse.ArgumentTypeError(f"expected amounts separated by commas, not {text!r}")
    return [amount(part) for part in parts]


def count(text):
    """A count of 0 or more, read as int() reads it."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be 0 or more, not {value}")
    return value


def positive(text):
    """A finite number above 0, read as `amount` reads it."""
    value = _number(text)
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be a finite number above 0, not {text!r}")
    return value


def percentage(text):
    """A percentage from 0 to 100, read as `amount` reads it."""
    value = _number(text)
    if not 0 <= value <= 100:
        raise argparse.ArgumentTypeError(f"must be a percentage from 0 to 100, not {text!r}")
    return value


def chart_file(text):
    """The file a chart is written to: an empty name names none."""
    if not text:
        raise argparse.ArgumentTypeError("expected a file name, not ''")
    return text


# The solver names its arguments, the command its flags: each name as a player reads it.
_WORDS = {"base_unit": "the chip", "initial_balance": "the bankroll", "goal": "the goal",
          "max_loss": "the stop-loss", "max_corner": "the corner limit", "max_stake": "the largest stake",
          "wait": "the wait"}
# An element of a list argument: chips[2] is "the 3rd chip".
_ELEMENTS = {"chips": "chip", "goals": "goal", "max_losses": "stop-loss"}
_ELEMENT = r"(chips|goals|max_losses)\[(\d+)\]"
_NAME = re.compile(rf"(?<![\w-])({_ELEMENT}|base_unit|initial_balance|max_loss|max_corner|max_stake)(?![\w\[])")
_LEADING = re.compile(rf"({_ELEMENT}|base_unit|initial_balance|goal|max_loss|max_corner|max_stake|wait)(:? )")


def _ordinal(n):
    suffix = "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return f"{n}{suffix}"


def _word(match):
    position = match.group(3)
    if position is None:
        return _WORDS[match.group(1)]
    return f"the {_ordinal(int(position) + 1)} {_ELEMENTS[match.group(2)]}"


def add_session_amounts(parser, balance_of="a session"):
    """--bankroll, --goal and --stop-loss: the amounts a session is played with."""
    parser.add_argument("--bankroll", type=amount, required=True, help=f"initial balance of {balance_of}")
    parser.add_argument("--goal", type=amount, required=True, help="profit target above the bankroll")
    parser.add_argument("--stop-loss", type=amount, required=True,
                        help="how far below the bankroll a session may fall")


# The words a live_profile refusal ends with, pointing at the function that does answer.
SOLVER_POINTER = "live_outcomes gives its chances and averages"


def solver_error(error, flags):
    """The message of the solver's `error` (a ValueError or TypeError) as a usage error: "argument
    --bankroll: must be finite, not nan" for "initial_balance must be finite, not nan". `flags` maps
    the solver's argument names ("chips" for chips[i], "goals" for goals[i]) to the flags that give
    them; a message that names none of them is kept as it is."""
    message = str(error)
    leading = _LEADING.match(message)
    if leading is None:
        return message
    element = leading.group(3) is not None
    name = leading.group(2) if element else leading.group(1)
    if name not in flags:
        return message
    rest = message[leading.end():]
    if leading.group(4) == ": " or (rest.startswith("must ") and not element):
        body = rest  # "base_unit: the session needs ...", "goal must be ...": the flag is the subject
    else:
        body = _word(leading) + " " + rest
    return f"argument {flags[name]}: {_NAME.sub(_word, body)}"
