"""Exports a data file to HDF5 or to CSV files.

    python3 -m acqdata.export IN.dat OUT.h5
    python3 -m acqdata.export --csv IN.dat OUT_DIR

The output is written under a temporary name beside OUT and renamed to OUT
only when it is complete; on any failure nothing is left at OUT (an HDF5
file there before stays as it was), the temporary output is removed, and
the command exits with status 1 and a one-line message. The layouts are
described in the manual (doc/acqdata.md)."""

import argparse
import os
import secrets
import shutil
import sys

# numpy and h5py are imported where they are used, so that without them
# the command can still say in one line what to install.
from ._deps import MissingDependency, need

# The per-event columns of a channel, with their HDF5 types.
EVENT_COLUMNS = [("eventid", "u4"), ("settingsid", "u4"), ("timestamp", "u4"),
                 ("timeofday", "i8"), ("shift", "i4")]

DESCRIPTION = """\
Export an acqbridge data file to one HDF5 file or to a folder of CSV files.

HDF5: a group /digitizer<id> per descriptor and /settings<id> per settings
record (their fields as attributes), and per digitizer and channel a group
/digitizer<id>/channel<ch> with the 1-D datasets eventid, settingsid,
timestamp, timeofday and shift, and samples: counts (stored * 2**-shift),
uint16 when every shift is 0, else float32; 2-D (events x samples) when
the events have the same length, else variable-length rows. Where the
digitizer's hz and input range are known, volts = (samples - zero_counts) *
volts_per_count and time_ns = (index - trigger_index) * ns_per_sample (see
the attributes of samples and the datasets zero_counts, trigger_index).

CSV: digitizers.csv, settings.csv and digitizer<id>_channel<ch>.csv (one row
per event: eventid, settingsid, timestamp, timeofday, shift, numsamples,
then the counts). OUT must not exist or be an empty folder.

The output appears at OUT only when complete. Exit status: 0 done, 1 any
failure (one line on standard error)."""


def _attributes(record):
    return {key: value for key, value in record.items() if key != "type"}


def _unit_attributes(run, channel):
    """The units of a channel's samples: attributes of its samples dataset
    and datasets beside it, or {} and {} when its digitizer does not say."""
    from . import units
    digitizer = run.digitizers.get(channel.digitizerid)
    try:
        span, full_scale = units.input_range(digitizer, channel.digitizerid)
        hz = units.sampling_hz(digitizer, channel.digitizerid)
    except units.UnitsError:
        return {}, {}
    attributes = {"volts_per_count": span / full_scale, "ns_per_sample": 1e9 / hz}
    return attributes, {"zero_counts": channel.zero_counts(), "trigger_index": channel.trigger_index()}


def _digitizer_units(record):
    """Unit attributes of a digitizer group beside its fields."""
    units = {"hz_unit": "Hz", "vlow_unit": "mV", "vhigh_unit": "mV"}
    if record["hz"] > 0:
        units["period_ns"] = 1e9 / record["hz"]
    return units


def _counts(channel):
    """A channel's samples as counts: stored uint16 when every shift is 0."""
    if not channel.shift.any():
        return channel.samples
    return channel.counts()


def write_hdf5(run, out, check=lambda: None):
    """Writes a loaded run into the open h5py file out, calling check after
    each channel (it raises to stop the write)."""
    h5py, np = need("h5py"), need("numpy")
    for digitizer_id, record in run.digitizers.items():
        group = out.require_group(f"digitizer{digitizer_id}")
        group.attrs.update(_attributes(record))
        group.attrs.update(_digitizer_units(record))
    for settings_id, record in run.settings.items():
        out.require_group(f"settings{settings_id}").attrs.update(_attributes(record))
    for (digitizer_id, number), channel in run.channels.items():
        group = out.require_group(f"digitizer{digitizer_id}/channel{number}")
        for key, dtype in EVENT_COLUMNS:
            group.create_dataset(key, data=getattr(channel, key).astype(dtype, copy=False))
        counts = _counts(channel)
        if channel.uniform:
            samples = group.create_dataset("samples", data=counts)
        else:
            dtype = counts[0].dtype if counts else np.dtype("u2")
            samples = group.create_dataset("samples", (len(counts),), dtype=h5py.vlen_dtype(dtype))
            for i, row in enumerate(counts):
                samples[i] = row
        samples.attrs["unit"] = "counts"
        attributes, datasets = _unit_attributes(run, channel)
        samples.attrs.update(attributes)
        for key, values in datasets.items():
            group.create_dataset(key, data=values)
        check()


def _text(value):
    if isinstance(value, need("numpy").ndarray):
        return " ".join(_text(v) for v in value.tolist())
    return repr(value) if isinstance(value, float) else str(value)


def _write_table(path, records):
    import csv
    if not records:
        return
    with open(path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow([key for key in records[0] if key != "type"])
        for record in records:
            writer.writerow([_text(value) for key, value in record.items() if key != "type"])


def write_csv(run, folder):
    """Writes a loaded run as CSV files into folder."""
    _write_table(os.path.join(folder, "digitizers.csv"), list(run.digitizers.values()))
    _write_table(os.path.join(folder, "settings.csv"), list(run.settings.values()))
    integers = _integer_texts()
    for (digitizer_id, number), channel in run.channels.items():
        counts = _counts(channel)
        width = max((len(row) for row in counts), default=0)
        header = [key for key, _ in EVENT_COLUMNS] + ["numsamples"] + [f"sample{i}" for i in range(width)]
        columns = [getattr(channel, key).tolist() for key, _ in EVENT_COLUMNS] + [channel.numsamples.tolist()]
        cells = integers if counts is channel.samples else None
        with open(os.path.join(folder, f"digitizer{digitizer_id}_channel{number}.csv"), "w") as out:
            out.write(",".join(header) + "\n")
            for fields, row in zip(zip(*columns), counts):
                texts = map(str, row.tolist()) if cells is None else cells[row].tolist()
                out.write(",".join([*map(str, fields), *texts]) + "\n")


def _integer_texts():
    """The text of every 16-bit value, looked up by value: faster than
    formatting each sample."""
    np = need("numpy")
    return np.array([str(value) for value in range(65536)], dtype=object)


def _temporary_beside(path):
    """A new name for a temporary file or folder in the folder of path. Only
    the name: the caller creates it inside its clean-up, so that an interrupt
    at any moment leaves nothing behind."""
    parent, name = os.path.split(os.path.abspath(path))
    return os.path.join(parent, f".{name}.{secrets.token_hex(6)}.tmp")


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    else:
        try:
            os.unlink(path)
        except OSError:
            pass


class _Sink:
    """The file an h5py file writes through (h5py's fileobj driver). HDF5
    must never see a write fail: once a write has failed (a full disk, a
    size limit), closing the file crashes the library. So the first
    failure is kept and later writes are dropped; the export stops at its
    next check and reports the failure once HDF5 has closed the file."""

    def __init__(self, file):
        self.file = file
        self.failure = None

    def check(self):
        if self.failure is not None:
            raise self.failure

    def _guarded(self, action, answer):
        if self.failure is None:
            try:
                return action()
            except OSError as failure:
                self.failure = failure
        return answer

    def write(self, data):
        return self._guarded(lambda: self.file.write(data), memoryview(data).nbytes)

    def truncate(self, size=None):
        return self._guarded(lambda: self.file.truncate(size), size)

    def flush(self):
        self._guarded(self.file.flush, None)

    def seek(self, offset, whence=0):
        return self.file.seek(offset, whence)

    def tell(self):
        return self.file.tell()

    def read(self, size=-1):
        return self.file.read(size)

    def readinto(self, buffer):
        return self.file.readinto(buffer)


def to_hdf5(path, out_path):
    """Exports the data file at path as the HDF5 file out_path."""
    from .bulk import load
    h5py = need("h5py")
    run = load(path)
    temporary = _temporary_beside(out_path)
    try:
        with open(temporary, "x+b") as file:
            sink = _Sink(file)
            with h5py.File(sink, "w") as out:
                write_hdf5(run, out, sink.check)
            sink.check()
            file.flush()
        os.replace(temporary, out_path)
    except BaseException:
        _remove(temporary)
        raise


class ExportError(Exception):
    """An export refused before anything is written."""


def to_csv(path, out_dir):
    """Exports the data file at path as CSV files in the new folder out_dir."""
    from .bulk import load
    if os.path.lexists(out_dir) and not (os.path.isdir(out_dir) and not os.listdir(out_dir)):
        raise ExportError("exists and is not an empty folder: "
                          "name a new folder (an earlier export is never mixed with a new one)")
    run = load(path)
    temporary = _temporary_beside(out_dir)
    try:
        os.mkdir(temporary)
        write_csv(run, temporary)
        if os.path.isdir(out_dir):
            os.rmdir(out_dir)
        os.rename(temporary, out_dir)
    except BaseException:
        _remove(temporary)
        raise


def _one_line(failure):
    return " ".join(str(failure).split()) or type(failure).__name__


def add_arguments(parser):
    """The export's options and arguments, on parser."""
    parser.add_argument("--csv", action="store_true",
                        help="write CSV files into the folder OUT instead of one HDF5 file")
    parser.add_argument("input", metavar="IN", help="the data file")
    parser.add_argument("output", metavar="OUT", help="the HDF5 file, or with --csv the new folder")
    return parser


def parser(program="python3 -m acqdata.export", parent=None):
    """The export's argument parser, or with parent a sub-command of it."""
    options = {"description": DESCRIPTION, "formatter_class": argparse.RawDescriptionHelpFormatter}
    if parent is None:
        return add_arguments(argparse.ArgumentParser(prog=program, **options))
    return add_arguments(parent.add_parser("export", help="export a data file to HDF5 or CSV", **options))


def run(args, program="acqdata.export"):
    """Exports as the parsed args say; the exit status."""
    try:
        (to_csv if args.csv else to_hdf5)(args.input, args.output)
    except KeyboardInterrupt:
        print(f"{program}: interrupted; nothing written to {args.output}", file=sys.stderr)
        return 1
    except MissingDependency as failure:
        print(f"{program}: {failure}", file=sys.stderr)
        return 1
    except Exception as failure:
        from .reader import FormatError
        reading = isinstance(failure, FormatError) or (
            isinstance(failure, OSError) and failure.filename == args.input)
        where = args.input if reading else args.output
        message = failure.strerror if isinstance(failure, OSError) and failure.strerror else failure
        print(f"{program}: {where}: {_one_line(message)}", file=sys.stderr)
        return 1
    return 0


def main(argv=None):
    return run(parser().parse_args(argv))


if __name__ == "__main__":
    sys.exit(main())
