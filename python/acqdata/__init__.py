"""Reading the data files of acqbridge (written by VELK::binaryout, the
recording procedures ::VELK::record and the scope) with numpy.

    import acqdata
    run = acqdata.load("run0042.dat")          # the whole file at once
    channel = run.channels[0, 3]               # digitizer 0, channel 3
    volts, ns = channel.volts(), channel.time_ns()

    for record in acqdata.read("run0042.dat"): # record by record
        if record["type"] == "data":
            samples = record["samples"]          # numpy uint16 array, as stored

read() gives each record as a dict with the keys, in the same order, that
VELK::binaryin read answers. counts(), volts() and time_ns() turn a record's
samples into physical units. ``python3 -m acqdata.export`` (or ``acqdata
export``) writes a file's contents as HDF5 or CSV.

The names are imported on first use, so that a missing numpy is reported
with what to install, and the command line can say so in one line."""

import importlib

_NAMES = {
    "FormatError": "reader", "MAX_ELEMENTS": "reader", "read": "reader", "parse_record": "reader",
    "load": "bulk", "Run": "bulk", "Channel": "bulk",
    "UnitsError": "units", "counts": "units", "volts": "units", "time_ns": "units",
}

__all__ = sorted(_NAMES)


def __getattr__(name):
    module = _NAMES.get(name)
    if module is None:
        raise AttributeError(f"module 'acqdata' has no attribute '{name}'")
    value = getattr(importlib.import_module(f".{module}", __name__), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_NAMES))
