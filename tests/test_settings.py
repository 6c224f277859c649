"""The settings file: reading it, the raw wait value, and the wait count a live session takes from it."""

import json
import os
import threading
import time as real_time
import types

import pytest

from support.differential import differential, put, run_call
from support.fakes import Answers, Host, LoggingOpen, ScriptExhausted

POLL = (("float", "0.05"),)


def session_args(number):
    """A session that makes exactly one pass (a loss at 94 leaves no room for the next stake of 12)."""
    return ("casino", "table", "EUR", 1, 100, 20, 10, number, "player@example.com", "v1", False)


def settings_host(read=None):
    """One-spin table; `scan_n_numbers` and `open` logged; optionally a scripted settings reader."""
    def make():
        h = Host(upcoming=[1])
        h.bind("scan_n_numbers", h.recorder("scan_n_numbers"))
        h.bind("open", LoggingOpen(h.log))
        if read is not None:
            h.bind("read_data_from_file", h.recorder("read_data_from_file", read()))
        return h
    return make


def bounded_os(log, limit=2000):
    """`os` whose stat gives up after `limit` calls: a poll that never sleeps ends instead of spinning."""
    calls = []

    def stat(path, *args, **kwargs):
        calls.append(path)
        if len(calls) > limit:
            raise ScriptExhausted("the settings file was polled without sleeping")
        return os.stat(path, *args, **kwargs)

    return types.SimpleNamespace(getenv=os.getenv, path=os.path, makedirs=os.makedirs, stat=stat)


def waits_seen(outcome):
    """The wait counts the session handed to the scanner."""
    return [call.args[6] for call in outcome.log.calls("scan_n_numbers")]


class TestWaitCount:
    @pytest.mark.parametrize("content, wait", [
        ('{"wait": "3"}', 3),
        ('{"wait": 3, "theme": "dark"}', 3),
        ("{}", 0),
        ('{"wait": null}', 0),
        ('{"wait": false}', 0),
        ('{"wait": 0}', 0),
        ('{"wait": 0.0}', 0),
        ('{"wait": ""}', 0),
        ('{"wait": " "}', 0),
        ('{"wait": "0"}', 0),
        ('{"wait": " 7 "}', 7),
        ('{"wait": "\\t5\\n"}', 5),
        ('{"wait": 2.9}', 2),
        ('{"wait": true}', 1),
        ('{"wait": -2}', 0),  # a negative count never waits
        ('{"name": "Zo\u00eb", "wait": "2"}', 2),
    ])
    def test_forms_of_the_wait_value(self, impl, ref, appdata, content, wait):
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(0),
                                        setup=lambda: put(appdata, content))
        assert expected.error is None
        assert waits_seen(expected) == ([("int", wait)] if wait > 0 else [])
        assert appdata.read_text() == ""  # the record is consumed
        opens = [call.args for call in expected.log.calls("open")]
        assert opens == [(("str", str(appdata)), ("str", "r")), (("str", str(appdata)), ("str", "w"))]
        assert expected.log.names().index("open") < expected.log.names().index("time.time")

    @pytest.mark.parametrize("content, error", [
        ('{"wait": "abc"}', ValueError),
        ('{"wait": "2.5"}', ValueError),
        ('{"wait": "  "}', ValueError),       # only the one-space string means "no wait"
        ('{"wait": [1]}', TypeError),
        ('{"wait": {}}', TypeError),
        ('{"wait": 1e400}', OverflowError),   # decodes to inf
        ("[1, 2]", AttributeError),
        ("5", AttributeError),
    ])
    def test_bad_wait_values_raise_after_consuming(self, impl, ref, appdata, content, error):
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(0),
                                        setup=lambda: put(appdata, content))
        assert type(expected.error) is error
        assert appdata.read_text() == ""
        assert not [n for n in expected.log.names() if n.startswith("Wheelmate.")]

    @pytest.mark.parametrize("content", ["\n", "   ", "{", '{"wait": 3}{"wait": 4}'], ids=repr)
    def test_invalid_json_raises_and_keeps_the_file(self, impl, ref, appdata, content):
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(0),
                                        setup=lambda: put(appdata, content))
        assert isinstance(expected.error, json.JSONDecodeError)
        assert appdata.read_text() == content
        assert [call.args[1] for call in expected.log.calls("open")] == [("str", "r")]
        for outcome in (actual, expected):
            assert all(handle.closed for handle in outcome.host.bindings["open"].files)

    @pytest.mark.parametrize("number", [0, 0.0, False])
    def test_numbers_equal_to_zero_read_the_file(self, impl, ref, appdata, number):
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(number),
                                        setup=lambda: put(appdata, '{"wait": "4"}'))
        assert waits_seen(expected) == [("int", 4)]

    @pytest.mark.parametrize("number, seen", [
        (5, [("int", 5)]), (2.0, [("float", "2.0")]), (True, [("bool", True)]), (-1, [])])
    def test_other_numbers_leave_the_settings_alone(self, impl, ref, appdata, number, seen):
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(number))
        assert waits_seen(expected) == seen
        assert not appdata.parent.exists()
        assert not expected.log.calls("open")

    def test_missing_file_raises_file_not_found_after_making_the_folder(self, impl, ref, appdata):
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(0))
        assert type(expected.error) is FileNotFoundError
        assert appdata.parent.is_dir() and not appdata.exists()
        assert expected.log.names() == []

    def test_missing_file_in_an_existing_folder(self, impl, ref, appdata):
        appdata.parent.mkdir()
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(0))
        assert type(expected.error) is FileNotFoundError

    def test_appdata_unset_raises_type_error(self, impl, ref, appdata, monkeypatch):
        monkeypatch.delenv("APPDATA")
        actual, expected = differential(impl, ref, settings_host(), "Tesselon_Strategy", *session_args(0))
        assert type(expected.error) is TypeError

    def test_polling_sleeps_before_every_new_read(self, impl, ref, appdata):
        def reads():
            return Answers([None, None, None, {"wait": 4}])
        actual, expected = differential(impl, ref, settings_host(reads), "Tesselon_Strategy", *session_args(0))
        path = (("str", str(appdata)),)
        assert [(c.name, c.args) for c in expected.log.entries[:8]] == [
            ("read_data_from_file", path), ("open", path + (("str", "w"),)),
            ("time.sleep", POLL), ("read_data_from_file", path),
            ("time.sleep", POLL), ("read_data_from_file", path),
            ("time.sleep", POLL), ("read_data_from_file", path),
        ]
        assert expected.log.entries[8].name == "time.time"
        assert waits_seen(expected) == [("int", 4)]

    def test_record_written_while_polling_is_found_and_kept(self, impl, ref, appdata):
        record = '{"wait": 4}'

        def make():
            h = settings_host()()
            h.bind("os", bounded_os(h.log))
            polls = []

            def host_writes(seconds):
                polls.append(seconds)
                if len(polls) == 1:
                    put(appdata, "null")      # a JSON null keeps the poll going
                elif len(polls) == 3:
                    put(appdata, record)
            h.time.sleep_hook = host_writes
            return h

        actual, expected = differential(impl, ref, make, "Tesselon_Strategy", *session_args(0),
                                        setup=lambda: put(appdata, ""))
        assert waits_seen(expected) == [("int", 4)]
        assert appdata.read_text() == record
        sleeps_before_start = expected.log.names()[:expected.log.names().index("time.time")].count("time.sleep")
        assert sleeps_before_start == 3
        # Zero bytes are not opened; then the truncation and the three polled reads.
        assert [c.args[1] for c in expected.log.calls("open")] == [("str", "w")] + [("str", "r")] * 3

    @pytest.mark.parametrize("which", ["impl", "ref"])
    def test_real_sleep_lets_a_writer_thread_deliver(self, impl, ref, appdata, which):
        module = impl if which == "impl" else ref
        put(appdata, "")
        first_poll = threading.Event()
        record = '{"wait": 4}'

        def writer():
            first_poll.wait(timeout=5)
            real_time.sleep(0.1)
            put(appdata, record)

        host = settings_host()()
        host.bind("os", bounded_os(host.log, limit=10 ** 6))
        polls = []

        def sleep(seconds):
            host.log.record("time.sleep", (seconds,))
            if seconds == 0.05:
                polls.append(seconds)
                first_poll.set()
                if len(polls) > 600:
                    raise ScriptExhausted("the writer thread never delivered")
                real_time.sleep(seconds)   # the settings poll waits for real

        clock = types.SimpleNamespace(sleep=sleep, time=real_time.time)
        host.bind("time", clock)
        thread = threading.Thread(target=writer)
        thread.start()
        try:
            outcome = run_call(module, host, "Tesselon_Strategy", session_args(0))
        finally:
            first_poll.set()
            thread.join()
        assert outcome.error is None
        assert polls and waits_seen(outcome) == [("int", 4)]
        assert appdata.read_text() == record


class TestReadDataFromFile:
    @pytest.mark.parametrize("content", ['{"wait": 3}', '{"wait": "7", "other": [1, 2]}', "[1, 2]", "null",
                                         "12", '"text"', "\n", "{", "  \n\t"], ids=repr)
    def test_decodes_or_raises_alike(self, impl, ref, tmp_path, content):
        path = tmp_path / "form_data.txt"

        def host():
            h = Host()
            h.bind("open", LoggingOpen(h.log))
            return h

        actual, expected = differential(impl, ref, host, "read_data_from_file", str(path),
                                        setup=lambda: put(path, content))
        assert [call.args for call in expected.log.calls("open")] == [(("str", str(path)), ("str", "r"))]
        for outcome in (actual, expected):
            assert all(handle.closed for handle in outcome.host.bindings["open"].files)
        assert path.read_text() == content
        if content.strip() in ("", "{"):
            assert isinstance(expected.error, json.JSONDecodeError)

    def test_zero_bytes_answer_none_without_opening(self, impl, ref, tmp_path):
        path = tmp_path / "form_data.txt"
        path.write_bytes(b"")

        def host():
            h = Host()
            h.bind("open", h.recorder("open", Answers([])))  # any opening would be logged and fail
            return h

        actual, expected = differential(impl, ref, host, "read_data_from_file", str(path))
        assert actual.result is None and actual.error is None
        assert actual.entries == []

    def test_missing_file_raises_file_not_found(self, impl, ref, tmp_path):
        actual, expected = differential(impl, ref, Host, "read_data_from_file", str(tmp_path / "absent.txt"))
        assert type(expected.error) is FileNotFoundError

    def test_path_object_and_keyword(self, impl, ref, tmp_path):
        path = tmp_path / "form_data.txt"
        path.write_text('{"wait": 2}')
        actual, expected = differential(impl, ref, Host, "read_data_from_file", file_path=path)
        assert actual.result == {"wait": 2}


class TestProcessData:
    WAIT = object()

    @pytest.mark.parametrize("data", [{"wait": WAIT}, {"wait": None}, {}, {"Wait": 3}, {"wait": " 7 "}],
                             ids=["sentinel", "null", "absent", "other-key", "text"])
    def test_answers_the_raw_value(self, impl, ref, data):
        actual, expected = differential(impl, ref, Host, "process_data", data)
        assert actual.result is data.get("wait")

    @pytest.mark.parametrize("data", [[1, 2], 5, None, "wait"], ids=repr)
    def test_non_records_raise_attribute_error(self, impl, ref, data):
        actual, expected = differential(impl, ref, Host, "process_data", data)
        assert type(expected.error) is AttributeError

    def test_asks_the_record_by_its_get(self, impl, ref):
        answer = object()

        def host():
            h = Host()
            h.record = types.SimpleNamespace(get=h.recorder("record.get", answer))
            return h

        outcomes = [run_call(module, h, "process_data", (h.record,)) for module, h in ((impl, host()), (ref, host()))]
        for outcome in outcomes:
            assert outcome.result is answer
            assert outcome.entries == [("record.get", (("str", "wait"),), ())]
