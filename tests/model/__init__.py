"""The pure-Python model of the strategy module, loaded as independent copies."""

import importlib.util
import itertools
from pathlib import Path

__all__ = ["load_model", "MODEL_PATH"]

MODEL_PATH = Path(__file__).resolve().with_name("strategy_model.py")

_copies = itertools.count(1)


def load_model(path=MODEL_PATH):
    """A fresh module object of the model (or of the file `path`), under a name of its own.

    Each copy has its own globals, so a test may rebind `Wheelmate`, `random`,
    `Tesselon_Simulator`, `print` ... on it without affecting any other copy.
    The copy is not entered in sys.modules.  Like the C++ module, loading it
    imports `Wheelmate` and `Live_Graph`, which must be importable.
    """
    name = f"tesselon_model_{next(_copies)}"
    module_spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module
