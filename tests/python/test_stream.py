"""Tests of record streams across processes on the loopback interface:
producers (tclsh, each its own simulated board and digitizerid, recording
through ::VELK::record into VELK::binaryout connect) and the collector
(python3 -m acqdata.collect), with the faults that must lose nothing: a
stopped collector, a collector killed and started again, a producer killed,
two producers claiming one digitizerid; and a viewer of a monitoring stream.

Every wait is bounded. ACQBRIDGE_STREAM_EVENTS sets the events per producer
(default 2000; the soak run uses 10000)."""

import collections
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import acqdata
import acqdata.collect
import acqdata.stream

HERE = os.path.dirname(os.path.abspath(__file__))
EVENTS = int(os.environ.get("ACQBRIDGE_STREAM_EVENTS", "2000"))
DEADLINE = 120


def environment(tclsh):
    """The children's environment: in a sanitizer build, the tclsh that
    loads the extension gets the sanitizer's run-time; Python does not."""
    env = dict(os.environ)
    if tclsh and "ACQBRIDGE_CHILD_PRELOAD" in env:
        env["LD_PRELOAD"] = env["ACQBRIDGE_CHILD_PRELOAD"]
    return env


class Process:
    """A child process whose output lines are read with a time-out."""

    def __init__(self, command, stdin=False, preexec_fn=None):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                        env=environment(command[0] == os.environ.get("ACQBRIDGE_TCLSH")),
                                        text=True, preexec_fn=preexec_fn)
        self.lines = {"stdout": [], "stderr": []}

    def wait_for(self, stream_name, pattern, timeout=30):
        """The first match of pattern in a line of the stream, reading on
        until it comes or the time-out passes (then None)."""
        stream = getattr(self.process, stream_name)
        deadline = time.monotonic() + timeout
        for line in self.lines[stream_name]:
            match = re.search(pattern, line)
            if match:
                return match
        while time.monotonic() < deadline:
            ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                break
            line = stream.readline()
            if not line:
                break
            self.lines[stream_name].append(line)
            match = re.search(pattern, line)
            if match:
                return match
        return None

    def finish(self, timeout=DEADLINE):
        """Waits for the end; answers (status, stdout, stderr)."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        return (self.process.returncode, "".join(self.lines["stdout"]) + out,
                "".join(self.lines["stderr"]) + err)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.communicate()


def producer(mode, endpoint, digitizerid, events, *options, stdin=False):
    return Process([os.environ["ACQBRIDGE_TCLSH"], os.path.join(HERE, "streamproducer.tcl"),
                    mode, endpoint, str(digitizerid), str(events), *map(str, options)], stdin=stdin)


class StreamCase(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="stream-", dir=os.environ.get("ACQBRIDGE_TEST_TMP"))
        self.out = os.path.join(self.folder, "run.dat")
        self.children = []

    def tearDown(self):
        for child in self.children:
            child.kill()

    def collector(self, sources, endpoint="tcp://127.0.0.1:*", *options, preexec_fn=None):
        child = Process([sys.executable, "-m", "acqdata.collect", "--bind", endpoint,
                         "--sources", str(sources), "--out", self.out, *options], preexec_fn=preexec_fn)
        self.children.append(child)
        match = child.wait_for("stderr", r"listening on (\S+)")
        self.assertIsNotNone(match, "the collector did not start")
        return child, match.group(1)

    def producers(self, endpoint, ids, events, *options):
        children = [producer("connect", endpoint, i, events, *options) for i in ids]
        self.children.extend(children)
        return children

    def assert_every_event_once(self, path, ids, events):
        """Each producer's descriptor, settings and events 0 to events-1
        (events: a count, or a count per producer), each event's records
        once, together, in order per source."""
        by_source = collections.defaultdict(list)
        runs = []   # (digitizerid, eventid) of each run of consecutive data records
        for record in acqdata.read(path):
            key = record["digitizerid"]
            if record["type"] == "data":
                event = (key, record["eventid"])
                if not runs or runs[-1] != event:
                    runs.append(event)
                by_source[key].append((record["eventid"], record["channel"]))
            else:
                by_source[key].append(record["type"])
        self.assertEqual(sorted(ids), sorted(by_source))
        self.assertEqual(len(runs), len(set(runs)), "an event's records are split")
        for i in ids:
            records = by_source[i]
            self.assertEqual(["digitizer", "settings"], records[:2], i)
            channels = [channel for eventid, channel in records[2:] if eventid == 0]
            self.assertTrue(channels)
            count = events[i] if isinstance(events, dict) else events
            expected = [(e, c) for e in range(count) for c in channels]
            self.assertEqual(len(expected), len(records) - 2, f"digitizer {i}")
            self.assertEqual(expected, records[2:], f"digitizer {i}")

    def test_three_producers_into_one_collector(self):
        collector, endpoint = self.collector(3, "tcp://127.0.0.1:*", "--h5", self.out + ".h5")
        producers = self.producers(endpoint, [1, 2, 3], EVENTS)
        for child in producers:
            status, out, err = child.finish()
            self.assertEqual(0, status, err)
            self.assertIn("closed", out)
        status, _, err = collector.finish()
        self.assertEqual(0, status, err)
        self.assertIn("wrote", err)
        # Each producer told the collector it closed, which need not wait for late end marks.
        self.assertEqual(3, err.count(": ended and closed,"), err)
        self.assertFalse(os.path.exists(self.out + ".part"))
        self.assert_every_event_once(self.out, [1, 2, 3], EVENTS)
        self.assertTrue(os.path.exists(self.out + ".h5"))

    def test_a_stopped_collector_makes_producers_wait_and_loses_nothing(self):
        collector, endpoint = self.collector(2)
        # A window of a few messages, so the producers must wait for room.
        producers = self.producers(endpoint, [1, 2], EVENTS, "-stream", "-window 20000 -batch 4000 -timeout 60000")
        self.assertIsNotNone(collector.wait_for("stderr", r"source producer2 .*connected"))
        collector.process.send_signal(signal.SIGSTOP)
        time.sleep(1.5)
        collector.process.send_signal(signal.SIGCONT)
        for child in producers:
            status, out, err = child.finish()
            self.assertEqual(0, status, err)
            waits = int(re.search(r"waits (\d+)", out).group(1))
            self.assertGreater(waits, 0)
        status, _, err = collector.finish()
        self.assertEqual(0, status, err)
        self.assert_every_event_once(self.out, [1, 2], EVENTS)

    def test_a_collector_killed_and_started_again_ends_with_every_event_once(self):
        collector, endpoint = self.collector(3, "tcp://127.0.0.1:*", "--commit-ms", "20")
        # Paced so that the run outlasts the collector's first progress line
        # (a second) on a quiet machine too: about four seconds.
        producers = self.producers(endpoint, [1, 2, 3], EVENTS, "-perreadout", 50, "-pause", 100,
                                   "-stream", "-timeout 60000")
        # Killed in the middle of the run, with records taken and not all acknowledged.
        self.assertIsNotNone(collector.wait_for("stderr", r"3/3 sources, [1-9]"))
        collector.kill()
        size = os.path.getsize(self.out + ".part")
        self.assertGreater(size, 0)
        # A torn record at the end, as a kill in the middle of a write leaves it.
        with open(self.out + ".part", "ab") as part:
            part.write(b"\x40\x00\x00\x00\x03\x00\x00\x00torn")
        time.sleep(0.5)
        collector, _ = self.collector(3, endpoint, "--commit-ms", "20")
        self.assertIsNotNone(collector.wait_for("stderr", r"resuming"))
        for child in producers:
            status, out, err = child.finish()
            self.assertEqual(0, status, err)
        status, _, err = collector.finish()
        self.assertEqual(0, status, err)
        self.assert_every_event_once(self.out, [1, 2, 3], EVENTS)

    def test_a_collector_killed_just_after_a_source_ended_still_knows_it_ended(self):
        # The end mark is acknowledged only once a saved state says so: a
        # collector started again must not wait for a source that has gone.
        # The short producer is left waiting in its close for the end mark's
        # acknowledgement; its silence rule (-resend) is far beyond the test's
        # time-outs, so only the new connection makes it send again.
        collector, endpoint = self.collector(2, "tcp://127.0.0.1:*", "--commit-ms", "20")
        short, = self.producers(endpoint, [1], 100, "-stream", "-timeout 60000 -resend 600000")
        long, = self.producers(endpoint, [2], EVENTS, "-perreadout", 50, "-pause", 100,
                               "-stream", "-timeout 60000")
        self.assertIsNotNone(collector.wait_for("stderr", r"source producer1 .* ended after"))
        collector.kill()
        collector, _ = self.collector(2, endpoint, "--commit-ms", "20", "--idle", "10")
        for child in (short, long):
            status, _, err = child.finish()
            self.assertEqual(0, status, err)
        status, _, err = collector.finish()
        self.assertEqual(0, status, err)
        self.assert_every_event_once(self.out, [1, 2], {1: 100, 2: EVENTS})

    @unittest.skipUnless(hasattr(signal, "SIGXFSZ"), "needs file size limits")
    def test_a_run_file_that_cannot_grow_is_reported_and_the_run_goes_on_when_started_again(self):
        # A file size limit, as a full disk: the collector says so in one line
        # and keeps what it took; started again without the limit, it ends
        # with every event once, the producer having kept the rest.
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, 64 << 10))
        collector, endpoint = self.collector(1, "tcp://127.0.0.1:*", preexec_fn=limit)
        producer_, = self.producers(endpoint, [1], EVENTS, "-stream", "-timeout 60000")
        status, _, err = collector.finish()
        self.assertEqual(1, status, err)
        self.assertRegex(err, r"collect: cannot write \S+run\.dat\.part: File too large\n")
        self.assertNotIn("Traceback", err)
        self.assertFalse(os.path.exists(self.out))
        collector, _ = self.collector(1, endpoint)
        status, _, err = producer_.finish()
        self.assertEqual(0, status, err)
        status, _, err = collector.finish()
        self.assertEqual(0, status, err)
        self.assert_every_event_once(self.out, [1], EVENTS)

    def test_a_killed_producer_is_reported_unfinished(self):
        collector, endpoint = self.collector(2, "tcp://127.0.0.1:*", "--idle", "2")
        finishing, = self.producers(endpoint, [1], 200)
        dying, = self.producers(endpoint, [2], 1000, "-stopafter", 300)
        self.assertIsNotNone(dying.wait_for("stdout", r"stopped"))
        time.sleep(0.3)   # its messages acknowledged
        dying.kill()
        self.assertEqual(0, finishing.finish()[0])
        status, _, err = collector.finish()
        self.assertEqual(1, status, err)
        self.assertRegex(err, r"source producer2 \(stream [0-9a-f]+\) did not end: \d+ records taken "
                              r"\(last message \d+, last event id 299\)")
        self.assertNotRegex(err, r"source producer1 .* did not end")
        self.assertTrue(os.path.exists(self.out + ".part"))
        self.assertFalse(os.path.exists(self.out))

    def test_two_producers_with_one_digitizerid_are_refused(self):
        collector, endpoint = self.collector(2)
        first, = self.producers(endpoint, [7], 50)
        self.assertEqual(0, first.finish()[0])
        second, = self.producers(endpoint, [7], 50)
        status, _, err = second.finish()
        self.assertEqual(1, status)
        self.assertIn("VELK STREAM REFUSED", err)
        self.assertRegex(err, r"sources producer7 \(stream \w+\) and producer7 \(stream \w+\) both claim digitizerid 7")
        status, _, err = collector.finish()
        self.assertEqual(1, status)
        self.assertIn("both claim digitizerid 7", err)

    def test_a_collector_refuses_an_output_that_is_taken(self):
        first, endpoint = self.collector(1)
        cases = [(self.out, r"another collector is writing .*run\.dat\.part"),
                 (os.path.join(self.folder, "done.dat"), r"done\.dat exists already")]
        with open(cases[1][0], "wb"):
            pass
        for out, message in cases:
            second = Process([sys.executable, "-m", "acqdata.collect", "--bind", "tcp://127.0.0.1:*",
                              "--sources", "1", "--out", out])
            self.children.append(second)
            status, _, err = second.finish()
            self.assertEqual(1, status, err)
            self.assertRegex(err, message)
        busy = Process([sys.executable, "-m", "acqdata.collect", "--bind", endpoint,
                        "--sources", "1", "--out", os.path.join(self.folder, "other.dat")])
        self.children.append(busy)
        status, _, err = busy.finish()
        self.assertEqual(1, status, err)
        self.assertIn(f"cannot bind {endpoint}", err)
        self.assertEqual(os.path.getsize(cases[1][0]), 0)

    def test_a_viewer_sees_the_published_records(self):
        child = producer("publish", "tcp://127.0.0.1:*", 4, 300, "-go", 1, stdin=True)
        self.children.append(child)
        endpoint = child.wait_for("stdout", r"endpoint (\S+)").group(1)
        with acqdata.stream.subscribe(endpoint) as viewer:
            time.sleep(0.5)   # subscribed before the first message
            child.process.stdin.write("go\n")
            child.process.stdin.flush()
            records = list(viewer.records(timeout=5))
            self.assertEqual(0, viewer.missed)
        self.assertEqual(0, child.finish()[0])
        self.assertEqual(["digitizer", "settings"], [r["type"] for r in records[:2]])
        events = sorted({r["eventid"] for r in records[2:]})
        self.assertEqual(list(range(300)), events)
        self.assertEqual(16, len(records[2]["samples"]))

    def test_the_relay_appends_the_published_records_to_a_file(self):
        child = producer("publish", "tcp://127.0.0.1:*", 5, 300, "-go", 1, stdin=True)
        self.children.append(child)
        endpoint = child.wait_for("stdout", r"endpoint (\S+)").group(1)
        live = os.path.join(self.folder, "live.dat")
        relay = Process([sys.executable, "-m", "acqdata.stream", endpoint, "--out", live, "--timeout", "5"])
        self.children.append(relay)
        self.assertIsNotNone(relay.wait_for("stderr", "relaying"))
        time.sleep(0.5)   # subscribed before the first message
        child.process.stdin.write("go\n")
        child.process.stdin.flush()
        self.assertEqual(0, child.finish()[0])
        status, _, err = relay.finish()
        self.assertEqual(0, status, err)
        self.assertRegex(err, r"messages, 0 missed")
        records = list(acqdata.read(live))
        self.assertEqual(["digitizer", "settings"], [r["type"] for r in records[:2]])
        self.assertEqual(list(range(300)), sorted({r["eventid"] for r in records[2:]}))


def event_record(numsamples, size=None, record_type=3):
    """An event record's bytes; size and record_type may lie."""
    size = 8 + 36 + 2 * numsamples if size is None else size
    return (struct.pack("<II", size, record_type) + struct.pack("<IIIIqiII", 1, 1, 0, 0, 0, 0, 0, numsamples)
            + b"\x01\x00" * numsamples)


DESCRIPTOR = struct.pack("<II", 96, 1) + bytes(88)


class RecordStartsCase(unittest.TestCase):
    """The collector finds a message's records a run of events at a time:
    every record in a run is checked, not only the first."""

    def test_records_are_found_across_runs_of_events_of_different_sizes(self):
        payload = DESCRIPTOR + event_record(4) * 3 + event_record(5) * 2 + event_record(4)
        self.assertEqual(([0, 96, 148, 200, 252, 306, 360], [0]),
                         acqdata.stream.record_starts(memoryview(payload)))

    def test_a_damaged_record_inside_a_run_is_refused(self):
        run = event_record(4) * 3
        cases = {
            "size word": (run + event_record(4, size=54) + run, "size word says 54"),
            "type": (run + event_record(4, record_type=7) + run, "Invalid record type"),
            "cut short": (run + event_record(4)[:-2], "ends inside a record"),
            "cut in a header": (run + event_record(4)[:6], "ends inside a record header"),
        }
        for name, (payload, message) in cases.items():
            with self.subTest(name):
                with self.assertRaisesRegex(acqdata.FormatError, message):
                    acqdata.stream.record_starts(payload)


class OutputLockCase(unittest.TestCase):
    """The lock that keeps a second collector off an output, on whichever
    system this runs: held through one open file, refused through another,
    free again once the first is closed."""

    def test_a_second_lock_on_an_output_is_refused_until_the_first_is_gone(self):
        with tempfile.TemporaryDirectory(dir=os.environ.get("ACQBRIDGE_TEST_TMP")) as folder:
            path = os.path.join(folder, "run.dat.part")
            with open(path, "w+b") as first, open(path, "r+b") as second:
                self.assertTrue(acqdata.collect.lock_output(first))
                self.assertFalse(acqdata.collect.lock_output(second))
                first.close()
                self.assertTrue(acqdata.collect.lock_output(second))


if __name__ == "__main__":
    unittest.main()
