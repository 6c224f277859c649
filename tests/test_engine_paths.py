"""The engine's differential tests on every path it can take on this machine.

The import picks the fastest code that screens the generator's draws (AVX2, SSE2, or the
portable scalar code) and reads the shared generator's words in place; TESSELON_DRAW and
TESSELON_STATE force each other choice, which the processor the tests run on would otherwise
never take. Each forced run is a child pytest over a share of one file of the engine's own
differential tests; the shares run side by side, as tests of their own (each one's summary line
shows with -rA).
"""
import sys

import pytest

from support import ROOT, children

# Each file of the engine's tests, with the shares its forced runs take it in: enough that a
# share takes not much longer than the file's longest test.
TESTS = {"test_fast_engine.py": 2, "test_simulation.py": 1, "test_engine_guards.py": 4}
PATHS = {
    "scalar draws": {"TESSELON_DRAW": "scalar"},
    "SSE2 draws": {"TESSELON_DRAW": "sse2"},
    "AVX2 draws": {"TESSELON_DRAW": "avx2"},
    "state through getstate and setstate": {"TESSELON_STATE": "copy"},
}


def available(variables):
    """Whether the import accepts the forced path on this processor."""
    probe = children.python("-c", "import Tesselon", env=children.environment(**variables), cwd=ROOT,
                            returncode=None)
    if probe.returncode == 0:
        return True
    assert "not a drawing path of this processor" in probe.stderr, probe.stderr
    return False


@pytest.mark.skipif(sys.platform == "win32", reason="SIGALRM in the forced runs")
@pytest.mark.parametrize("name, tests, share", [
    pytest.param(name, tests, share, id=f"{name}-{tests}-{share + 1} of {shares}")
    for name in PATHS for tests, shares in TESTS.items() for share in range(shares)])
@pytest.mark.slow
def test_the_engine_agrees_with_the_model_on_each_path(name, tests, share):
    if not available(PATHS[name]):
        pytest.skip(f"{name}: not offered by this processor")
    done = children.python("-m", "pytest", "-q", "-x", "-p", "no:cacheprovider", f"--share={share}/{TESTS[tests]}",
                           f"tests/{tests}", env=children.environment(**PATHS[name]), cwd=ROOT, timeout=900,
                           returncode=None)
    assert done.returncode == 0, (done.stdout + done.stderr)[-5000:]
    print(f"{name}, {tests}, share {share + 1} of {TESTS[tests]}:", done.stdout.strip().splitlines()[-1])
