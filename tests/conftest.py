import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The stand-in host modules that `import Tesselon` needs.
HOSTSIM = ROOT / "hostsim"
if str(HOSTSIM) not in sys.path:
    sys.path.insert(0, str(HOSTSIM))
