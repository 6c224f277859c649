import contextlib
import importlib.util
import io
import os
import shutil
import signal
import sys

import pytest

from support import HOSTSIM, TESTS
from support.differential import fresh_model, module_under_test
from support.installer import ENCODING

# A run started in the background by a shell without job control inherits SIGINT ignored, and
# Python then leaves it ignored: the tests that press Ctrl-C would wait for ever. Such a run
# gets Python's own handler back, and its child processes start with the default again.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

if str(HOSTSIM) not in sys.path:
    sys.path.insert(0, str(HOSTSIM))

INSTALLER_MODEL = TESTS / "model" / "installer_model.py"


def pytest_addoption(parser):
    parser.addoption("--share", metavar="K/N", help="run the K-th of every N tests only (K from 0 to N-1): "
                     "one of N runs that share the tests between them")


def pytest_collection_modifyitems(config, items):
    """With --share, the tests of this run's share; in a parallel run, the tests marked slow go
    first, each paired with a short one: the workers take tests two at a time, as they finish
    (`make test` asks for that), so every worker starts on a long test of its own while the short
    ones fill in around them, and the run does not end waiting on a long test begun last. A run
    without workers keeps the order of the files."""
    if config.getoption("share"):
        share, shares = map(int, config.getoption("share").split("/"))
        config.hook.pytest_deselected(items=[item for i, item in enumerate(items) if i % shares != share])
        items[:] = items[share::shares]
    if not hasattr(config, "workerinput"):
        return
    slow = [item for item in items if item.get_closest_marker("slow")]
    short = [item for item in items if not item.get_closest_marker("slow")]
    paired = [item for pair in zip(slow, short) for item in pair]
    items[:] = paired + slow[len(short):] + short[len(slow):]


# ---------------------------------------------------------------- the strategy module

@pytest.fixture
def impl():
    """The module under test (C++ `Tesselon`, or a model copy with TESSELON_UNDER_TEST=model)."""
    return module_under_test()


@pytest.fixture
def ref():
    """A fresh copy of the model, the reference."""
    return fresh_model()


@pytest.fixture
def appdata(tmp_path, monkeypatch):
    """APPDATA of a fresh user; answers the settings file's path (its folder not yet made)."""
    root = tmp_path / "AppData" / "Roaming"
    root.mkdir(parents=True)
    monkeypatch.setenv("APPDATA", str(root))
    return root / "Parlaywise_Roulette" / "form_data.txt"


# ---------------------------------------------------------------- the installer module

@pytest.fixture(scope="session")
def installer_model(tmp_path_factory):
    """A copy of the installer's model loaded from a folder without a page: its import-time run
    reports the missing page, exactly as the module's own import does."""
    folder = tmp_path_factory.mktemp("model")
    shutil.copy(INSTALLER_MODEL, folder / INSTALLER_MODEL.name)
    module_spec = importlib.util.spec_from_file_location("installer_model_copy", folder / INSTALLER_MODEL.name)
    loaded = importlib.util.module_from_spec(module_spec)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        module_spec.loader.exec_module(loaded)
    page = os.path.join(str(folder), "index.html")
    assert out.getvalue() == f"An error occurred: [Errno 2] No such file or directory: {page!r}\n"
    return loaded


@pytest.fixture(params=["module", "model"])
def installer(request, installer_model):
    """The installer under test: the C++ module, then the model."""
    # Imported here, not with this file: an import of the installer patches a page and says so.
    import Tesselon_installer
    return Tesselon_installer if request.param == "module" else installer_model


@pytest.fixture
def page(tmp_path):
    """A file in a folder of its own: a rewrite must leave nothing else behind there."""
    path = tmp_path / "page.html"

    def write(content):
        path.write_bytes(content.encode(ENCODING) if isinstance(content, str) else content)
        return path
    return write
