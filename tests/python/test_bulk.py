"""Tests of the bulk loader acqdata.load against the record reader on the
same files (random, damaged and cut-short files, recordings, runs of
uniform events broken at every kind of place), and of the units: counts,
volts and time axes by the rules the manual gives."""

import os
import unittest

import numpy as np

import acqdata
from fixtures import (acqdata_records, by_channel, data_files, data_path, digitizer, event, last_of,
                      scratch, settings, write)

FIELDS = ("eventid", "settingsid", "timestamp", "timeofday", "shift", "numsamples")


class LoadTest(unittest.TestCase):
    def assert_same_as_read(self, path):
        records, error = acqdata_records(path)
        run = acqdata.load(path, strict=False)
        self.assertEqual(run.error, error)
        if error:
            with self.assertRaises(acqdata.FormatError) as caught:
                acqdata.load(path)
            self.assertEqual(str(caught.exception), error)
        for kind, key, loaded in (("digitizer", "digitizerid", run.digitizers),
                                  ("settings", "settingsid", run.settings)):
            expected = last_of(records, kind, key)
            self.assertEqual(sorted(loaded), sorted(expected))
            for ident, record in expected.items():
                self.assertEqual({k: v.tolist() if isinstance(v, np.ndarray) else v
                                  for k, v in loaded[ident].items()}, record)
        expected = by_channel(records)
        self.assertEqual(list(run.channels), sorted(expected))
        for key, events in expected.items():
            channel = run.channels[key]
            self.assertEqual((channel.digitizerid, channel.channel), key)
            self.assertEqual(len(channel), len(events))
            for field in FIELDS:
                self.assertEqual(getattr(channel, field).tolist(), [e[field] for e in events], field)
            self.assertEqual([list(row) for row in channel.samples], [e["samples"] for e in events])
            lengths = {len(e["samples"]) for e in events}
            self.assertEqual(channel.uniform, len(lengths) == 1)
            if channel.uniform:
                self.assertEqual(channel.samples.dtype, np.uint16)
                self.assertEqual(channel.samples.shape, (len(events), lengths.pop()))
        return run

    def test_every_file_loads_as_read_reads_it(self):
        for name in data_files():
            with self.subTest(file=name):
                self.assert_same_as_read(data_path(name))

    def test_runs_of_uniform_events_broken_anywhere(self):
        # Interleaved channels of equal events, broken by another kind of
        # record, an event of another size, a zero-sample event, or the end,
        # at places inside and at the edges of the blocks the loader checks.
        rng = np.random.default_rng(7)
        breaks = {"settings": settings(settingsid=1, offsets=[1, 2, 3, 4]),
                  "longer": event(rng.integers(0, 65536, 33), channel=1),
                  "empty": event([], channel=2),
                  "torn": event(rng.integers(0, 65536, 32), channel=0)[:-3]}
        # Channels taking turns in a fixed order (their samples are views),
        # and in an order that does not repeat so (they are gathered).
        orders = {"turns": lambda i: (0, i % 4), "mixed": lambda i: (i % 3 // 2, i % 4)}
        folder = scratch("runs-")
        for order, numbers in orders.items():
            for at in (1, 15, 16, 17, 80, 81, 400):
                for kind, piece in breaks.items():
                    events = [event(rng.integers(0, 65536, 32), eventid=i, digitizerid=numbers(i)[0],
                                    channel=numbers(i)[1]) for i in range(500)]
                    pieces = [digitizer()] + events[:at] + [piece] + (events[at:] if kind != "torn" else [])
                    path = write(os.path.join(folder, f"{order}-{kind}{at}.dat"), *pieces)
                    with self.subTest(order=order, kind=kind, at=at):
                        run = self.assert_same_as_read(path)
                        self.assertEqual(run.error is not None, kind == "torn")

    def test_a_file_of_one_channel_and_an_empty_file(self):
        folder = scratch("one-")
        run = self.assert_same_as_read(write(os.path.join(folder, "one.dat"),
                                             *[event([i, i + 1], eventid=i, channel=5) for i in range(40)]))
        self.assertEqual(run.channels[0, 5].samples[:, 0].tolist(), list(range(40)))
        self.assertEqual(list(self.assert_same_as_read(write(os.path.join(folder, "empty.dat"))).channels), [])


class UnitsTest(unittest.TestCase):
    def test_recordings_give_volts_and_ns_by_the_rules(self):
        for name in ("desktop8.dat", "vme316.dat"):
            path = data_path(name)
            run = acqdata.load(path)
            records, _ = acqdata_records(path)
            descriptor = last_of(records, "digitizer", "digitizerid")
            settings_records = {(r["digitizerid"], r["settingsid"]): r for r in records if r["type"] == "settings"}
            for key, events in by_channel(records).items():
                channel = run.channels[key]
                d = descriptor[key[0]]
                self.assertEqual((d["hz"], d["vlow"], d["vhigh"]), (1000000000, -500, 500))
                full_scale = 2 ** d["bits"] - 1
                volts = channel.volts()
                for i, e in enumerate(events):
                    s = settings_records.get((e["digitizerid"], e["settingsid"]))
                    if s and e["channel"] < len(s["DCOffsets"]):
                        zero = s["DCOffsets"][e["channel"]] * full_scale / 65535
                    else:
                        zero = 500 * full_scale / 1000
                    expected = [(c - zero) * 1.0 / full_scale for c in
                                [v * 2.0 ** -e["shift"] for v in e["samples"]]]
                    np.testing.assert_allclose(volts[i], expected, rtol=1e-12, atol=1e-15)
                    trigger = e["numsamples"] * (100 - (s["posttrigger"] if s else 0)) / 100
                    np.testing.assert_allclose(channel.time_ns(i), [(j - trigger) for j in range(e["numsamples"])])
                    with self.subTest(file=name, event=i):
                        reader_volts = acqdata.volts({**e, "samples": np.array(e["samples"])}, d, s)
                        np.testing.assert_array_equal(reader_volts, volts[i])

    def write_run(self, *pieces):
        return acqdata.load(write(os.path.join(scratch("units-"), "run.dat"), *pieces))

    def test_zero_level_shift_and_trigger(self):
        # 12 bits, 0 to 2000 mV: FS 4095, 1 V spans 2047.5 counts.
        run = self.write_run(digitizer(bits=12, hz=250_000_000, vlow=0, vhigh=2000),
                             settings(settingsid=1, posttrigger=25, offsets=[0, 65535, 32768]),
                             event([0, 16, 65535], settingsid=1, channel=1, shift=4),
                             event([100, 200, 300, 400], settingsid=1, channel=2),
                             event([4095, 0], settingsid=9, channel=3),
                             event([1, 2, 3, 4], settingsid=1, channel=7))
        one, two, missing, beyond = (run.channels[0, c] for c in (1, 2, 3, 7))
        self.assertEqual(one.counts().dtype, np.float32)
        self.assertEqual(one.counts().tolist(), [[0.0, 1.0, 4095.9375]])
        # DC offset 65535 puts 0 V at full scale; 32768 about mid-scale.
        np.testing.assert_allclose(one.volts(), [[-2.0, (1 - 4095) * 2 / 4095, (4095.9375 - 4095) * 2 / 4095]])
        np.testing.assert_allclose(two.zero_counts(), [32768 * 4095 / 65535])
        # A settings id without a record, or a channel beyond its entries: 0 V from the input range.
        self.assertEqual(missing.zero_counts().tolist(), [0.0])
        self.assertEqual(beyond.zero_counts().tolist(), [0.0])
        np.testing.assert_allclose(missing.volts(), [[2.0, 0.0]])
        # 4 ns a sample; posttrigger 25 % puts the trigger at 3/4 of 4 samples.
        self.assertEqual(two.time_ns().tolist(), [-12.0, -8.0, -4.0, 0.0])
        self.assertEqual(missing.time_ns().tolist(), [0.0, 4.0])

    def test_unknown_units_are_an_error_that_says_why(self):
        cases = [(digitizer(hz=0), "time_ns", "hz 0: its sampling frequency is unknown"),
                 (digitizer(vlow=0, vhigh=0), "volts", "its input range is unknown"),
                 (digitizer(bits=0), "volts", "its input range is unknown"),
                 (digitizer(digitizerid=4), "volts", "digitizer 0 has no descriptor in the file")]
        for descriptor, method, message in cases:
            with self.subTest(message=message):
                channel = self.write_run(descriptor, event([1, 2]))[0, 0]
                with self.assertRaisesRegex(acqdata.UnitsError, message):
                    getattr(channel, method)()

    def test_the_hdf5_export_gives_the_same_volts_and_ns(self):
        import h5py
        from acqdata import export
        source = write(os.path.join(scratch("h5units-"), "run.dat"),
                       digitizer(bits=12, hz=250_000_000, vlow=-1000, vhigh=1000),
                       settings(settingsid=1, posttrigger=25, offsets=[100, 30000]),
                       *[event([i, 2 * i, 4095, 0], eventid=i, settingsid=i % 2, channel=1, shift=i % 3)
                         for i in range(6)],
                       digitizer(digitizerid=2, hz=0), event([1, 2], digitizerid=2))
        run = acqdata.load(source)
        self.assertEqual(export.main([source, source + ".h5"]), 0)
        with h5py.File(source + ".h5", "r") as out:
            self.assertEqual(dict(out["digitizer0"].attrs)["period_ns"], 4.0)
            self.assertEqual([out["digitizer0"].attrs[k] for k in ("hz_unit", "vlow_unit", "vhigh_unit")],
                             ["Hz", "mV", "mV"])
            group = out["digitizer0/channel1"]
            samples = group["samples"]
            self.assertEqual(samples.dtype, np.float32)
            volts = (samples[:] - group["zero_counts"][:][:, None]) * samples.attrs["volts_per_count"]
            np.testing.assert_allclose(volts, run[0, 1].volts(), rtol=1e-12)
            for i in range(6):
                ns = (np.arange(4) - group["trigger_index"][i]) * samples.attrs["ns_per_sample"]
                self.assertEqual(ns.tolist(), run[0, 1].time_ns(i).tolist())
            # A digitizer whose hz is unknown: counts only, and no unit attributes.
            unknown = out["digitizer2/channel0"]
            self.assertEqual((unknown["samples"].dtype, unknown["samples"].attrs["unit"]), (np.uint16, "counts"))
            self.assertNotIn("volts_per_count", unknown["samples"].attrs)
            self.assertNotIn("zero_counts", unknown)
            self.assertNotIn("period_ns", out["digitizer2"].attrs)

    def test_events_with_different_axes_need_an_event_named(self):
        channel = self.write_run(digitizer(), event([1, 2]), event([1, 2, 3]))[0, 0]
        self.assertFalse(channel.uniform)
        self.assertEqual([len(v) for v in channel.volts()], [2, 3])
        self.assertEqual(channel.time_ns(1).tolist(), [0.0, 2.0, 4.0])
        with self.assertRaisesRegex(ValueError, "different time axes"):
            channel.time_ns()


if __name__ == "__main__":
    unittest.main()
