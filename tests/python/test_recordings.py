"""Recordings of every simulated family, made by recordfamilies.tcl as a new
user would make them, read with acqdata: the file holds the channels that
were enabled under their own numbers, the settings that were configured, and
units that turn the samples into volts against ns: the baseline reads 0 V
whatever the DC offset, the pulse peaks at the trigger (0 ns) with the height
it was given.

Run by CTest."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import acqdata

HERE = os.path.dirname(os.path.abspath(__file__))
EVENTS = 1000


def setUpModule():
    global RUNS
    folder = tempfile.mkdtemp(prefix="recordings-", dir=os.environ.get("ACQBRIDGE_TEST_TMP"))
    environment = dict(os.environ)
    if "ACQBRIDGE_CHILD_PRELOAD" in environment:
        environment["LD_PRELOAD"] = environment["ACQBRIDGE_CHILD_PRELOAD"]
    output = subprocess.run([os.environ["ACQBRIDGE_TCLSH"], os.path.join(HERE, "recordfamilies.tcl"),
                             folder, str(EVENTS)], check=True, capture_output=True, text=True,
                            env=environment).stdout
    RUNS = []
    for line in output.splitlines():
        profile, path, channels, length, post, offset, height = line.split("\t")
        RUNS.append(dict(profile=profile, path=path, channels=[int(c) for c in channels.split()],
                         length=int(length), post=int(post), offset=int(offset), height=int(height)))


def volts(record, digitizer, settings):
    """The documented conversion: counts from the stored samples and shift,
    0 V at the DC offset's share of the full scale, the input range over it."""
    full_scale = 2 ** digitizer["bits"] - 1
    counts = record["samples"] / 2.0 ** record["shift"]
    zero = settings["DCOffsets"][record["channel"]] * full_scale / 65535
    return (counts - zero) * (digitizer["vhigh"] - digitizer["vlow"]) / 1000 / full_scale


def times_ns(record, digitizer, settings):
    n = record["numsamples"]
    return (np.arange(n) - n * (100 - settings["posttrigger"]) / 100) * 1e9 / digitizer["hz"]


class RecordingsOfEveryFamily(unittest.TestCase):
    def test_runs(self):
        self.assertEqual([run["profile"] for run in RUNS], ["desktop8", "vme64", "vme316", "nim4"])
        for run in RUNS:
            with self.subTest(profile=run["profile"]):
                self.check_run(run)

    def check_run(self, run):
        records = list(acqdata.read(run["path"]))
        # The bulk loader sees the same channels and volts as the record reader.
        loaded = acqdata.load(run["path"])
        self.assertEqual(sorted(channel for _, channel in loaded.channels), run["channels"])
        digitizer, settings = records[0], records[1]
        data = records[2:]
        self.assertEqual([digitizer["type"], settings["type"]], ["digitizer", "settings"])
        self.assertGreater(digitizer["hz"], 0)
        self.assertLess(digitizer["vlow"], 0)
        self.assertGreater(digitizer["vhigh"], 0)
        # The channels enabled, each in every event, and nothing else.
        self.assertEqual(sorted({int(r["channel"]) for r in data}), run["channels"])
        self.assertEqual(len({int(r["eventid"]) for r in data}), EVENTS)
        self.assertEqual(len(data), EVENTS * len(run["channels"]))
        # The settings configured.
        self.assertEqual(settings["windowsize"], run["length"])
        self.assertEqual(settings["posttrigger"], run["post"])
        self.assertEqual(settings["channelmask"], sum(1 << c for c in run["channels"]))
        self.assertEqual(settings["triggercode"], 1)  # software trigger acquires, external disabled
        for channel in run["channels"]:
            self.assertEqual(settings["DCOffsets"][channel], run["offset"])
        # Units: baseline 0 V, the pulse at 0 ns with its height.
        full_scale = 2 ** digitizer["bits"] - 1
        height = run["height"] * (digitizer["vhigh"] - digitizer["vlow"]) / 1000 / full_scale
        for record in data[:50]:
            self.assertEqual(record["numsamples"], run["length"])
            v = acqdata.volts(record, digitizer, settings)
            t = acqdata.time_ns(record, digitizer, settings)
            # acqdata's conversions are the documented ones.
            np.testing.assert_allclose(v, volts(record, digitizer, settings), rtol=1e-12, atol=1e-12)
            np.testing.assert_allclose(t, times_ns(record, digitizer, settings), rtol=1e-12)
            tolerance = 0.02 * height
            self.assertLess(abs(np.median(v[:10])), tolerance, record["channel"])
            self.assertLess(abs(v.max() - height), 0.1 * height, record["channel"])
            self.assertLessEqual(abs(t[int(np.argmax(v))]), 2 * 1e9 / digitizer["hz"], record["channel"])


if __name__ == "__main__":
    unittest.main()
