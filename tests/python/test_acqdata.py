"""Tests of the Python package acqdata: its reader and its HDF5 and CSV
exports give, value for value, what VELK::binaryin reads from the same files
(random records of every kind, files cut short or damaged, and recordings of
simulated boards through both readouts); both fail at the same record with
the same message.

Run by CTest; the files come from makefiles.tcl, run with the build's tclsh."""

import csv
import os
import subprocess
import tempfile
import unittest

import numpy as np

import acqdata
from acqdata import export

HERE = os.path.dirname(os.path.abspath(__file__))
ARRAY_KEYS = {"DCOffsets", "thresholds", "samples"}
TEXT_KEYS = {"type", "ROCVersion", "AMCVersion"}


def setUpModule():
    global FOLDER, FILES
    FOLDER = tempfile.mkdtemp(prefix="acqdata-", dir=os.environ.get("ACQBRIDGE_TEST_TMP"))
    environment = dict(os.environ)
    # In a sanitizer build the extension tclsh loads needs the sanitizer's run-time.
    if "ACQBRIDGE_CHILD_PRELOAD" in environment:
        environment["LD_PRELOAD"] = environment["ACQBRIDGE_CHILD_PRELOAD"]
    subprocess.run([os.environ["ACQBRIDGE_TCLSH"], os.path.join(HERE, "makefiles.tcl"), FOLDER],
                   check=True, stdout=subprocess.DEVNULL, env=environment)
    FILES = sorted(name for name in os.listdir(FOLDER) if name.endswith(".dat"))


def binaryin_records(path):
    """What VELK::binaryin read gives: (records, error message or None)."""
    records, error = [], None
    with open(path + ".binaryin", encoding="latin-1") as dump:
        for line in dump.read().split("\n"):
            if not line:
                continue
            words = line.split("\t")
            if words[0] == "error":
                error = words[1]
                break
            record = {}
            for key, value in zip(words[::2], words[1::2]):
                if key in ARRAY_KEYS:
                    record[key] = [int(v) for v in value.split()]
                elif key in TEXT_KEYS:
                    record[key] = value
                else:
                    record[key] = int(value)
            records.append(record)
    return records, error


def acqdata_records(path):
    records, error = [], None
    try:
        for record in acqdata.read(path):
            records.append({key: value.tolist() if isinstance(value, np.ndarray) else value
                            for key, value in record.items()})
    except acqdata.FormatError as failure:
        error = str(failure)
    return records, error


class ReaderTest(unittest.TestCase):
    def test_every_file_reads_as_binaryin_reads_it(self):
        self.assertIn("random.dat", FILES)
        for name in FILES:
            with self.subTest(file=name):
                path = os.path.join(FOLDER, name)
                expected = binaryin_records(path)
                got = acqdata_records(path)
                self.assertEqual(got[1], expected[1])
                self.assertEqual(len(got[0]), len(expected[0]))
                for a, b in zip(got[0], expected[0]):
                    self.assertEqual(list(a.items()), list(b.items()))

    def test_invalid_files_fail_with_the_readers_messages(self):
        errors = {name: binaryin_records(os.path.join(FOLDER, name))[1] for name in FILES}
        self.assertEqual(errors["badtype.dat"], "Invalid record type encountered during read")
        self.assertEqual(errors["badcount.dat"], "Element count too large in event record: "
                         "numsamples = 16777217, the limit is 16777216")
        self.assertIsNone(errors["random.dat"])
        self.assertTrue(any(errors[f"cut{n}.dat"] for n in (3, 50, 97)))

    def test_arrays_have_the_stored_types(self):
        kinds = {}
        for record in acqdata.read(os.path.join(FOLDER, "random.dat")):
            for key in ARRAY_KEYS & record.keys():
                kinds[key] = record[key].dtype
        self.assertEqual(kinds, {"samples": np.uint16, "DCOffsets": np.uint32, "thresholds": np.uint32})

    def test_a_missing_file_is_an_os_error(self):
        with self.assertRaises(FileNotFoundError):
            list(acqdata.read(os.path.join(FOLDER, "missing.dat")))


def by_channel(records):
    channels = {}
    for record in records:
        if record["type"] == "data":
            channels.setdefault((record["digitizerid"], record["channel"]), []).append(record)
    return channels


def last_of(records, kind, id_key):
    return {r[id_key]: r for r in records if r["type"] == kind}


class ExportTest(unittest.TestCase):
    NAMES = ("random.dat", "lengths.dat", "desktop8.dat", "vme316.dat")

    def test_hdf5_holds_every_value(self):
        import h5py
        for name in self.NAMES:
            with self.subTest(file=name):
                path = os.path.join(FOLDER, name)
                records, _ = binaryin_records(path)
                out_path = os.path.join(FOLDER, name + ".h5")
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
                        self.assertEqual([list(s) for s in samples[:]], [e["samples"] for e in events])
                        self.assertEqual(samples.dtype if samples.ndim == 2 else samples.dtype.metadata["vlen"],
                                         np.uint16)

    def test_csv_holds_every_value(self):
        for name in self.NAMES:
            with self.subTest(file=name):
                path = os.path.join(FOLDER, name)
                records, _ = binaryin_records(path)
                out_dir = os.path.join(FOLDER, name + ".csv")
                self.assertEqual(export.main(["--csv", path, out_dir]), 0)
                for kind, key, table in (("digitizer", "digitizerid", "digitizers.csv"),
                                         ("settings", "settingsid", "settings.csv")):
                    expected = [r for r in records if r["type"] == kind]
                    if not expected:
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
                        cells = [int(c) for c in line.split(",")]
                        self.assertEqual(cells[:6], [event[k] for k in ("eventid", "settingsid", "timestamp",
                                                                        "timeofday", "shift", "numsamples")])
                        self.assertEqual(cells[6:], event["samples"])
                    self.assertEqual(len(lines) - 1, len(events))

    def test_samples_of_one_length_are_2d_else_variable_length(self):
        import h5py
        path = os.path.join(FOLDER, "lengths.dat")
        export.main([path, path + ".h5"])
        with h5py.File(path + ".h5", "r") as out:
            self.assertEqual(out["digitizer1/channel3/samples"].shape, (2, 4))
            self.assertEqual([len(s) for s in out["digitizer1/channel2/samples"][:]], [0, 3, 5])

    def test_a_damaged_file_is_reported_and_exits_1(self):
        path = os.path.join(FOLDER, "badtype.dat")
        result = subprocess.run([os.sys.executable, "-m", "acqdata.export", path, path + ".h5"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Invalid record type encountered during read", result.stderr)


if __name__ == "__main__":
    unittest.main()
