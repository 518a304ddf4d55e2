"""Exports a data file to HDF5 or to CSV files.

    python3 -m acqdata.export IN.dat OUT.h5
    python3 -m acqdata.export --csv IN.dat OUT_DIR

HDF5 (h5py): the attributes of each digitizer descriptor on the group
/digitizer<id> and of each settings record on /settings<id> (a later record
with the same id replaces the attributes of an earlier one); for each
digitizer and channel a group /digitizer<id>/channel<ch> with the 1-D
datasets eventid, settingsid, timestamp, timeofday and shift, in file order,
and samples: 2-D (events x samples, uint16) when every event of the channel
has the same number of samples, else 1-D of variable-length uint16 arrays.

CSV: digitizers.csv and settings.csv, one row per record (the arrays of a
settings record as space-separated values in one cell), and
digitizer<id>_channel<ch>.csv: eventid, settingsid, timestamp, timeofday,
shift, numsamples, then the samples, one column each."""

import argparse
import csv
import os
import sys

import numpy as np

from .reader import FormatError, read

# The per-event columns of a channel, with their HDF5 types.
EVENT_COLUMNS = [("eventid", "u4"), ("settingsid", "u4"), ("timestamp", "u4"),
                 ("timeofday", "i8"), ("shift", "i4")]


class _Channel:
    """The events of one digitizer channel, gathered in file order."""

    def __init__(self):
        self.columns = {key: [] for key, _ in EVENT_COLUMNS}
        self.samples = []

    def add(self, record):
        for key, _ in EVENT_COLUMNS:
            self.columns[key].append(record[key])
        self.samples.append(record["samples"])


def gather(path):
    """The records of a file: (descriptors by id, settings by id, channels by
    (digitizerid, channel)), each in file order."""
    digitizers, settings, channels = {}, {}, {}
    for record in read(path):
        kind = record["type"]
        if kind == "digitizer":
            digitizers[record["digitizerid"]] = record
        elif kind == "settings":
            settings[record["settingsid"]] = record
        else:
            key = (record["digitizerid"], record["channel"])
            channels.setdefault(key, _Channel()).add(record)
    return digitizers, settings, channels


def _attributes(record):
    return {key: value for key, value in record.items() if key != "type"}


def to_hdf5(path, out_path):
    import h5py
    digitizers, settings, channels = gather(path)
    with h5py.File(out_path, "w") as out:
        for digitizer_id, record in digitizers.items():
            out.require_group(f"digitizer{digitizer_id}").attrs.update(_attributes(record))
        for settings_id, record in settings.items():
            out.require_group(f"settings{settings_id}").attrs.update(_attributes(record))
        for (digitizer_id, channel), events in sorted(channels.items()):
            group = out.require_group(f"digitizer{digitizer_id}/channel{channel}")
            for key, dtype in EVENT_COLUMNS:
                group.create_dataset(key, data=np.array(events.columns[key], dtype=dtype))
            lengths = {len(samples) for samples in events.samples}
            if len(lengths) == 1:
                group.create_dataset("samples", data=np.stack(events.samples).astype("u2"))
            else:
                data = group.create_dataset("samples", (len(events.samples),),
                                            dtype=h5py.vlen_dtype(np.dtype("u2")))
                for i, samples in enumerate(events.samples):
                    data[i] = samples


def _cell(value):
    return " ".join(str(v) for v in value.tolist()) if isinstance(value, np.ndarray) else value


def _write_table(path, records):
    if not records:
        return
    with open(path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow([key for key in records[0] if key != "type"])
        for record in records:
            writer.writerow([_cell(value) for key, value in record.items() if key != "type"])


def to_csv(path, out_dir):
    digitizers, settings, channels = gather(path)
    os.makedirs(out_dir, exist_ok=True)
    _write_table(os.path.join(out_dir, "digitizers.csv"), list(digitizers.values()))
    _write_table(os.path.join(out_dir, "settings.csv"), list(settings.values()))
    for (digitizer_id, channel), events in sorted(channels.items()):
        width = max(len(samples) for samples in events.samples)
        with open(os.path.join(out_dir, f"digitizer{digitizer_id}_channel{channel}.csv"), "w") as out:
            header = [key for key, _ in EVENT_COLUMNS] + ["numsamples"]
            out.write(",".join(header + [f"sample{i}" for i in range(width)]) + "\n")
            rows = zip(*(events.columns[key] for key, _ in EVENT_COLUMNS), events.samples)
            for *fields, samples in rows:
                out.write(",".join(map(str, fields + [len(samples)] + samples.tolist())) + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m acqdata.export",
                                     description="Export an acqbridge data file to HDF5 or CSV.")
    parser.add_argument("--csv", action="store_true",
                        help="write CSV files into the folder OUT instead of one HDF5 file")
    parser.add_argument("input", metavar="IN", help="the data file")
    parser.add_argument("output", metavar="OUT", help="the HDF5 file, or with --csv the folder")
    args = parser.parse_args(argv)
    try:
        (to_csv if args.csv else to_hdf5)(args.input, args.output)
    except (FormatError, OSError) as failure:
        print(f"acqdata.export: {args.input}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
