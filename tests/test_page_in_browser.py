"""The host's page, as the demo's installer run patches it, in a real browser: headless Chromium,
driven through its DevTools protocol over a pipe. The strategy selector lists Tesselon right
after Overmark, and the page's script runs without an error."""
import fcntl
import importlib.util
import json
import os
import select
import shutil
import subprocess
import time

import pytest

from support import ROOT

BROWSERS = ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable"]
BROWSER = next((found for name in BROWSERS if (found := shutil.which(name))), None)
pytestmark = pytest.mark.skipif(BROWSER is None, reason="no Chromium installed")

# What the page shows once loaded: the selector's options, the banner the script shows when the
# document is ready, and the script's functions.
READ_PAGE = """JSON.stringify({
    options: Array.from(document.querySelectorAll("#strategy option"), o => [o.value, o.textContent]),
    banner: getComputedStyle(document.getElementById("trial-banner")).display,
    functions: ["selectedStrategy", "showTrialBanner", "startSession"].filter(f => typeof window[f] === "function"),
    selected: typeof selectedStrategy === "function" ? selectedStrategy() : null,
})"""


class Browser:
    """One headless Chromium, spoken to in the DevTools protocol: JSON messages ended by a NUL
    byte, read by the browser from its descriptor 3 and answered on its descriptor 4."""

    def __init__(self, profile, deadline=60):
        self.deadline = time.monotonic() + deadline
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def on_descriptors_3_and_4():
            # Copied above 10 first, so that neither lands on the other's number.
            high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser, from_browser)]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)
            for fd in high:
                os.close(fd)

        flags = ["--headless", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--no-default-browser-check", "--disable-extensions", "--remote-debugging-pipe",
                 f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root in its sandbox
        # The sanitizer run's settings are for the interpreter, not for the browser.
        env = {k: v for k, v in os.environ.items() if k not in {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"}}
        self.process = subprocess.Popen([BROWSER, *flags, "about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                        close_fds=False, preexec_fn=on_descriptors_3_and_4)
        os.close(to_browser)
        os.close(from_browser)
        self.pending = b""
        self.events = []
        self.next_id = 0

    def close(self):
        try:
            self.send("Browser.close")
            self.process.wait(timeout=10)
        except (OSError, AssertionError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        finally:
            os.close(self.commands)
            os.close(self.replies)

    def message(self):
        while b"\0" not in self.pending:
            left = self.deadline - time.monotonic()
            assert left > 0 and select.select([self.replies], [], [], left)[0], "the browser did not answer in time"
            chunk = os.read(self.replies, 1 << 16)
            assert chunk, "the browser closed its pipe"
            self.pending += chunk
        text, _, self.pending = self.pending.partition(b"\0")
        return json.loads(text)

    def send(self, method, session=None, **params):
        """Sends a command, keeps the events that arrive meanwhile; answers its result."""
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params}
        if session:
            command["sessionId"] = session
        os.write(self.commands, json.dumps(command).encode() + b"\0")
        while True:
            reply = self.message()
            if reply.get("id") == self.next_id:
                assert "error" not in reply, reply
                return reply["result"]
            self.events.append(reply)

    def wait_for(self, method, since):
        """Waits for an event `method` after the first `since` events."""
        while not any(event.get("method") == method for event in self.events[since:]):
            self.events.append(self.message())


def errors_of(events):
    """What the page reported as going wrong: uncaught exceptions, console errors and failed
    loads (such as a missing script)."""
    found = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            found.append(details.get("exception", {}).get("description") or details["text"])
        elif method == "Runtime.consoleAPICalled" and params["type"] in {"error", "assert"}:
            found.append(" ".join(str(arg.get("value", arg.get("description"))) for arg in params["args"]))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            found.append(params["entry"]["text"])
    return found


def open_page(page, profile):
    """Loads `page` in a fresh browser; answers what it shows and the errors it reported."""
    browser = Browser(profile)
    try:
        target = browser.send("Target.createTarget", url="about:blank")["targetId"]
        session = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            browser.send(f"{domain}.enable", session)
        seen = len(browser.events)
        browser.send("Page.navigate", session, url=page.as_uri())
        # The load of the page, not a late one of the blank page before it.
        while True:
            browser.wait_for("Page.loadEventFired", seen)
            seen = len(browser.events)
            where = browser.send("Runtime.evaluate", session, returnByValue=True,
                                 expression="[location.href, document.readyState]")["result"]["value"]
            if where == [page.as_uri(), "complete"]:
                break
        shown = browser.send("Runtime.evaluate", session, expression=READ_PAGE, returnByValue=True)
        return json.loads(shown["result"]["value"]), errors_of(browser.events)
    finally:
        browser.close()


@pytest.fixture(scope="module")
def demo_page(tmp_path_factory):
    """The folder of the page as the demo's installer run leaves it: index.html patched by an
    import of the module beside it, and scripts.js."""
    module_spec = importlib.util.spec_from_file_location("demo_for_the_browser", ROOT / "demo.py")
    demo = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(demo)
    out = tmp_path_factory.mktemp("demo")
    demo.installer_run(out)
    return out / "host-page"


def test_the_selector_lists_tesselon_after_overmark_and_the_script_runs_cleanly(demo_page, tmp_path):
    shown, errors = open_page(demo_page / "index.html", tmp_path / "profile")
    assert errors == []
    assert shown["options"] == [["Overmark", "Overmark"], ["Tesselon", "Tesselon"], ["Flatline", "Flatline"]]
    # The script ran to its end, and its handler for the ready document ran too.
    assert shown["functions"] == ["selectedStrategy", "showTrialBanner", "startSession"]
    assert shown["banner"] == "block" and shown["selected"] == "Overmark"


# Each broken copy of the script must be caught: the check can fail.
@pytest.mark.parametrize("break_script, reported", [
    (lambda script: script + 'document.addEventListener("DOMContentLoaded", () => undefinedHelper());\n',
     "undefinedHelper is not defined"),
    (lambda script: script + "function unfinished( {\n", "SyntaxError"),
    (lambda script: script + 'console.error("the table is not reachable");\n', "the table is not reachable"),
    (lambda script: script + 'Promise.reject(new Error("no session"));\n', "no session"),
    (None, "ERR_FILE_NOT_FOUND"),
], ids=["uncaught error in a handler", "syntax error", "console error", "unhandled rejection", "missing script"])
def test_a_broken_script_is_reported(demo_page, tmp_path, break_script, reported):
    copy = tmp_path / "page"
    shutil.copytree(demo_page, copy)
    if break_script is None:
        (copy / "scripts.js").unlink()
    else:
        (copy / "scripts.js").write_text(break_script((copy / "scripts.js").read_text()))
    _, errors = open_page(copy / "index.html", tmp_path / "profile")
    assert any(reported in error for error in errors), errors
