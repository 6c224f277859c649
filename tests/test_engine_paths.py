"""The engine's differential tests on every path it can take on this machine.

The import picks the fastest code that screens the generator's draws (AVX2, SSE2, or the
portable scalar code) and reads the shared generator's words in place; TESSELON_DRAW and
TESSELON_STATE force each other choice, which the processor the tests run on would otherwise
never take. Each forced run is a child pytest over the engine's own differential tests; the
children run side by side.
"""
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
TESTS = ["tests/test_fast_engine.py", "tests/test_simulation.py", "tests/test_engine_guards.py"]
PATHS = {
    "scalar draws": {"TESSELON_DRAW": "scalar"},
    "SSE2 draws": {"TESSELON_DRAW": "sse2"},
    "AVX2 draws": {"TESSELON_DRAW": "avx2"},
    "state through getstate and setstate": {"TESSELON_STATE": "copy"},
}


def environment(variables):
    path = [os.environ.get("PYTHONPATH", ""), str(ROOT / "hostsim")]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, path)), **variables)


def available(variables):
    """Whether the import accepts the forced path on this processor."""
    probe = subprocess.run([sys.executable, "-c", "import Tesselon"], env=environment(variables),
                           capture_output=True, text=True, cwd=ROOT)
    if probe.returncode == 0:
        return True
    assert "not a drawing path of this processor" in probe.stderr, probe.stderr
    return False


@pytest.fixture(scope="module")
def runs():
    """One child pytest per available path, all started at once."""
    started = {}
    for name, variables in PATHS.items():
        if available(variables):
            started[name] = subprocess.Popen(
                [sys.executable, "-m", "pytest", "-q", "-x", "-p", "no:cacheprovider", *TESTS],
                env=environment(variables), cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    yield started
    for child in started.values():
        child.kill()
        child.wait()


@pytest.mark.skipif(sys.platform == "win32", reason="SIGALRM in the forced runs")
@pytest.mark.parametrize("name", PATHS)
def test_the_engine_agrees_with_the_model_on_each_path(runs, name):
    if name not in runs:
        pytest.skip(f"{name}: not offered by this processor")
    output, _ = runs[name].communicate(timeout=900)
    assert runs[name].returncode == 0, output[-5000:]
