"""Numbers whose truth, equality, order, index or rounding raises: bad input the rules may meet
from a host, and the one exception they raise."""


class Refusal(Exception):
    """What the hostile numbers below raise, so that only they can be its source."""


class BoolRaises(float):
    def __bool__(self):
        raise Refusal("this amount has no truth value")


class EqRaises(float):
    def __eq__(self, other):
        raise Refusal("this amount cannot be compared for equality")

    __ne__ = __eq__
    __hash__ = float.__hash__


class OrderRaises(float):
    def __lt__(self, other):
        raise Refusal("this amount has no order")

    __le__ = __gt__ = __ge__ = __lt__


class RoundRaises(float):
    def __round__(self, ndigits=None):
        raise Refusal("this amount cannot be rounded")


class IndexRaises:
    """Counts like a number (`x + 1` is itself) until it is used as an index."""

    def __index__(self):
        raise Refusal("this count is no index")

    def __add__(self, other):
        return self

    __radd__ = __add__
