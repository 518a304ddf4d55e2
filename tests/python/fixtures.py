"""What the Python tests share: the data files makefiles.tcl writes (once
per process) with what VELK::binaryin reads from each, acqdata.read's view
of the same files, and a writer of records for files a test lays out
itself."""

import atexit
import functools
import os
import shutil
import struct
import subprocess
import tempfile

import numpy as np

import acqdata

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
ARRAY_KEYS = {"DCOffsets", "thresholds", "samples"}
TEXT_KEYS = {"type", "ROCVersion", "AMCVersion"}


def scratch(prefix):
    """A new folder for a test's files, under the build's test folder,
    removed when the tests end."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("ACQBRIDGE_TEST_TMP"))
    atexit.register(shutil.rmtree, folder, True)
    return folder


@functools.lru_cache(maxsize=None)
def data_folder():
    """The folder of the files makefiles.tcl writes, made on first use."""
    folder = scratch("acqdata-")
    environment = dict(os.environ)
    # In a sanitizer build the extension tclsh loads needs the sanitizer's run-time.
    if "ACQBRIDGE_CHILD_PRELOAD" in environment:
        environment["LD_PRELOAD"] = environment["ACQBRIDGE_CHILD_PRELOAD"]
    subprocess.run([os.environ["ACQBRIDGE_TCLSH"], os.path.join(HERE, "makefiles.tcl"), folder],
                   check=True, stdout=subprocess.DEVNULL, env=environment)
    return folder


def data_files():
    return sorted(name for name in os.listdir(data_folder()) if name.endswith(".dat"))


def data_path(name):
    return os.path.join(data_folder(), name)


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
    """What acqdata.read gives, arrays as lists: (records, error or None)."""
    records, error = [], None
    try:
        for record in acqdata.read(path):
            records.append({key: value.tolist() if isinstance(value, np.ndarray) else value
                            for key, value in record.items()})
    except acqdata.FormatError as failure:
        error = str(failure)
    return records, error


def by_channel(records):
    channels = {}
    for record in records:
        if record["type"] == "data":
            channels.setdefault((record["digitizerid"], record["channel"]), []).append(record)
    return channels


def last_of(records, kind, id_key):
    return {r[id_key]: r for r in records if r["type"] == kind}


# Record bytes, laid out field by field as the format has them.
def digitizer(digitizerid=0, bits=14, hz=500_000_000, vlow=-1000, vhigh=1000, channels=8):
    body = struct.pack("<II20s20sIIIIqIIii", digitizerid, 0, b"roc", b"amc", 1, 1, channels, bits,
                       hz, 0, 0, vlow, vhigh)
    return struct.pack("<II", 0, 1) + body


def settings(settingsid=0, digitizerid=0, posttrigger=50, offsets=(), thresholds=None):
    thresholds = [0] * len(offsets) if thresholds is None else thresholds
    body = struct.pack("<8I", settingsid, digitizerid, 0, 0, 0, posttrigger, 0, len(offsets))
    return struct.pack("<II", 0, 2) + body + struct.pack(f"<{2 * len(offsets)}I", *offsets, *thresholds)


def event(samples, eventid=0, digitizerid=0, settingsid=0, channel=0, shift=0, timestamp=0):
    samples = np.asarray(samples, dtype="<u2")
    body = struct.pack("<IIIIqiII", eventid, digitizerid, settingsid, timestamp, eventid * 1000,
                       shift, channel, len(samples))
    return struct.pack("<II", 0, 3) + body + samples.tobytes()


def write(path, *pieces):
    with open(path, "wb") as out:
        out.write(b"".join(pieces))
    return path
