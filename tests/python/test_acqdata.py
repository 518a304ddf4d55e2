"""Tests of the record reader acqdata.read and the exports: they give, value
for value, what VELK::binaryin reads from the same files (random records of
every kind, files cut short or damaged, and recordings of simulated boards
through both readouts); both fail at the same record with the same message.

Run by CTest; the files come from makefiles.tcl, run with the build's tclsh."""

import csv
import math
import os
import subprocess
import sys
import tracemalloc
import unittest

import numpy as np

import acqdata
from acqdata import export
from fixtures import (ARRAY_KEYS, acqdata_records, binaryin_records, by_channel, data_files, data_path,
                      event, last_of, scratch, settings, write)

NOT_DATA = "so this does not look like a data file"


class ReaderTest(unittest.TestCase):
    def test_every_file_reads_as_binaryin_reads_it(self):
        self.assertIn("random.dat", data_files())
        for name in data_files():
            with self.subTest(file=name):
                path = data_path(name)
                expected = binaryin_records(path)
                got = acqdata_records(path)
                self.assertEqual(got[1], expected[1])
                self.assertEqual(len(got[0]), len(expected[0]))
                for a, b in zip(got[0], expected[0]):
                    self.assertEqual(list(a.items()), list(b.items()))

    def test_invalid_files_fail_with_the_readers_messages(self):
        errors = {name: binaryin_records(data_path(name))[1] for name in data_files()}
        self.assertEqual(errors["badtype.dat"], "Invalid record type encountered during read")
        self.assertEqual(errors["badcount.dat"], "Element count too large in event record: "
                         "numsamples = 16777217, the limit is 16777216")
        self.assertIsNone(errors["random.dat"])
        self.assertTrue(any(errors[f"cut{n}.dat"] for n in (3, 50, 97)))

    def test_arrays_have_the_stored_types(self):
        kinds = {}
        for record in acqdata.read(data_path("random.dat")):
            for key in ARRAY_KEYS & record.keys():
                kinds[key] = record[key].dtype
        self.assertEqual(kinds, {"samples": np.uint16, "DCOffsets": np.uint32, "thresholds": np.uint32})

    def test_a_missing_file_is_an_os_error(self):
        with self.assertRaises(FileNotFoundError):
            list(acqdata.read(data_path("missing.dat")))

    def test_a_count_the_file_cannot_hold_allocates_nothing(self):
        # A settings record claiming the largest channel count in a short file.
        path = write(os.path.join(scratch("count-"), "claims.dat"),
                     settings()[:36] + (16777216).to_bytes(4, "little") + bytes(444))
        self.assertEqual(os.path.getsize(path), 484)
        for reader in (lambda: list(acqdata.read(path)), lambda: acqdata.load(path)):
            tracemalloc.start()
            try:
                with self.assertRaisesRegex(acqdata.FormatError, "^Premature end file encountered reading settings record$"):
                    reader()
                peak = tracemalloc.get_traced_memory()[1]
            finally:
                tracemalloc.stop()
            self.assertLess(peak, 8 * 1024 * 1024)

    def test_a_record_larger_than_a_chunk_reads_from_a_file_and_a_pipe(self):
        # 6 MB of samples: more than the reader takes at a time; through a
        # pipe the reader cannot know the size beforehand.
        samples = np.arange(3_000_000, dtype=np.uint32).astype(np.uint16)
        path = write(os.path.join(scratch("large-"), "large.dat"), event(samples, eventid=9))
        script = ("import sys, acqdata; r = list(acqdata.read(sys.argv[1])); "
                  "print(len(r), r[0]['eventid'], len(r[0]['samples']), int(r[0]['samples'].sum()))")
        expected = f"1 9 3000000 {int(samples.sum())}\n"
        with open(path, "rb") as data:
            through_pipe = subprocess.run([sys.executable, "-c", script, "/dev/stdin"], input=data.read(),
                                          capture_output=True)
        self.assertEqual(through_pipe.stdout.decode(), expected, through_pipe.stderr)
        from_file = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True)
        self.assertEqual(from_file.stdout, expected, from_file.stderr)

    def test_a_file_that_is_no_data_file_is_named_so(self):
        import h5py
        folder = scratch("notdata-")
        with h5py.File(os.path.join(folder, "file.h5"), "w") as out:
            out["x"] = np.arange(10)
        write(os.path.join(folder, "image.png"), b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + bytes(64))
        write(os.path.join(folder, "notes.txt"), b"run 42: threshold 2000, 8 channels\n" * 3)
        for name in ("file.h5", "image.png", "notes.txt"):
            path = os.path.join(folder, name)
            for reader in (lambda: list(acqdata.read(path)), lambda: acqdata.load(path)):
                with self.subTest(file=name), self.assertRaises(acqdata.FormatError) as caught:
                    reader()
                self.assertTrue(str(caught.exception).startswith(
                    "Invalid record type encountered during read: the first record's type is "))
                self.assertTrue(str(caught.exception).endswith(NOT_DATA))
        # A data file damaged after its first record keeps the reader's message alone.
        self.assertEqual(acqdata_records(data_path("badtype.dat"))[1],
                         "Invalid record type encountered during read")


def expected_counts(event):
    """An event's counts by the rule, in plain Python: stored * 2**-shift,
    as float32 (a shift far outside what a writer uses overflows to inf or
    underflows towards 0)."""
    def scaled(value):
        try:
            return math.ldexp(value, -event["shift"])
        except OverflowError:
            return math.inf
    with np.errstate(over="ignore"):
        return np.array([scaled(v) for v in event["samples"]], dtype=np.float64).astype(np.float32).tolist()


def assert_counts(test, got, event):
    test.assertEqual(np.asarray(got, dtype=np.float64).tolist(), expected_counts(event))


class ExportTest(unittest.TestCase):
    NAMES = ("random.dat", "lengths.dat", "desktop8.dat", "vme316.dat")

    def test_hdf5_holds_every_value(self):
        import h5py
        for name in self.NAMES:
            with self.subTest(file=name):
                path = data_path(name)
                records, _ = binaryin_records(path)
                out_path = os.path.join(scratch("h5-"), name + ".h5")
                self.assertEqual(export.main([path, out_path]), 0)
                with h5py.File(out_path, "r") as out:
                    for kind, key, prefix in (("digitizer", "digitizerid", "digitizer"),
                                              ("settings", "settingsid", "settings")):
                        for ident, record in last_of(records, kind, key).items():
                            attrs = out[f"{prefix}{ident}"].attrs
                            for field, value in record.items():
                                if field != "type":
                                    stored = attrs[field]
                                    stored = stored.tolist() if isinstance(stored, np.ndarray) else stored
                                    self.assertEqual(stored, value, field)
                    for (digitizer, channel), events in by_channel(records).items():
                        group = out[f"digitizer{digitizer}/channel{channel}"]
                        for field, _ in export.EVENT_COLUMNS:
                            self.assertEqual(group[field][:].tolist(), [e[field] for e in events], field)
                        samples = group["samples"]
                        lengths = {len(e["samples"]) for e in events}
                        self.assertEqual(samples.ndim, 2 if len(lengths) == 1 else 1)
                        rows = samples[:]
                        self.assertEqual(len(rows), len(events))
                        for row, event in zip(rows, events):
                            assert_counts(self, row, event)
                        shifted = any(e["shift"] for e in events)
                        stored_type = samples.dtype if samples.ndim == 2 else samples.dtype.metadata["vlen"]
                        self.assertEqual(stored_type, np.float32 if shifted else np.uint16)

    def test_csv_holds_every_value(self):
        for name in self.NAMES:
            with self.subTest(file=name):
                path = data_path(name)
                records, _ = binaryin_records(path)
                out_dir = os.path.join(scratch("csv-"), "out")
                self.assertEqual(export.main(["--csv", path, out_dir]), 0)
                for kind, key, table in (("digitizer", "digitizerid", "digitizers.csv"),
                                         ("settings", "settingsid", "settings.csv")):
                    if not any(r["type"] == kind for r in records):
                        continue
                    with open(os.path.join(out_dir, table), newline="") as f:
                        rows = list(csv.DictReader(f))
                    latest = list(last_of(records, kind, key).values())
                    self.assertEqual(len(rows), len(latest))
                    for row, record in zip(rows, latest):
                        for field, value in record.items():
                            if field == "type":
                                continue
                            text = " ".join(map(str, value)) if isinstance(value, list) else str(value)
                            self.assertEqual(row[field], text, field)
                for (digitizer, channel), events in by_channel(records).items():
                    with open(os.path.join(out_dir, f"digitizer{digitizer}_channel{channel}.csv")) as f:
                        lines = f.read().splitlines()
                    self.assertEqual(lines[0].split(",")[:6],
                                     ["eventid", "settingsid", "timestamp", "timeofday", "shift", "numsamples"])
                    for line, event in zip(lines[1:], events):
                        cells = line.split(",")
                        self.assertEqual([int(c) for c in cells[:6]],
                                         [event[k] for k in ("eventid", "settingsid", "timestamp",
                                                             "timeofday", "shift", "numsamples")])
                        assert_counts(self, [float(c) for c in cells[6:]], event)
                    self.assertEqual(len(lines) - 1, len(events))

    def test_samples_of_one_length_are_2d_else_variable_length(self):
        import h5py
        path = data_path("lengths.dat")
        out_path = os.path.join(scratch("lengths-"), "out.h5")
        self.assertEqual(export.main([path, out_path]), 0)
        with h5py.File(out_path, "r") as out:
            self.assertEqual(out["digitizer1/channel3/samples"].shape, (2, 4))
            self.assertEqual([len(s) for s in out["digitizer1/channel2/samples"][:]], [0, 3, 5])

    def test_a_damaged_file_is_reported_and_exits_1(self):
        cases = [("badtype.dat", "Invalid record type encountered during read"),
                 ("cut3.dat", binaryin_records(data_path("cut3.dat"))[1])]
        for name, message in cases:
            for options in ([], ["--csv"]):
                with self.subTest(file=name, options=options):
                    out_path = os.path.join(scratch("damaged-"), "out")
                    result = subprocess.run([sys.executable, "-m", "acqdata.export", *options,
                                             data_path(name), out_path], capture_output=True, text=True)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, f"acqdata.export: {data_path(name)}: {message}\n")
                    self.assertEqual(os.listdir(os.path.dirname(out_path)), [])


if __name__ == "__main__":
    unittest.main()
