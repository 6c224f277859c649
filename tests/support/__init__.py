"""What the tests share, one concern a module:

- `differential`: the module under test and the model run side by side on one scripted host;
- `fakes`: the recording fakes of the host;
- `children`: child processes that run test code, and Ctrl-C sent from outside;
- `installer`: calling the installer's functions and reading what they printed or wrote;
- `hostile_numbers`: numbers whose truth, equality, order, index or rounding raises;
- `report`: the tesselon-odds command run in this process.
"""

from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
TESTS = ROOT / "tests"
# The stand-in host modules that `import Tesselon` needs.
HOSTSIM = ROOT / "hostsim"
