"""Times the Python side of the data files on one file of uniform events:
numpy.fromfile with a structured type (the floor), acqdata.load,
acqdata.read, a bare h5py write of what load gives, and the HDF5 export.
Rounds interleave the measurements; each is the best of its rounds.

    python3 acqdata_bench.py FILE NUMSAMPLES [ROUNDS]

Prints one line: name seconds, for each measurement."""

import os
import sys
import time

import numpy as np

import acqdata
from acqdata import export
from acqdata.bulk import EVENT_FIELDS, event_dtype


def bare_write(run, path):
    """The arrays of a loaded run into an HDF5 file with nothing else."""
    import h5py
    with h5py.File(path, "w") as out:
        for (digitizer, number), channel in run.channels.items():
            group = out.create_group(f"digitizer{digitizer}/channel{number}")
            for key, _ in EVENT_FIELDS:
                if key not in ("digitizerid", "channel"):
                    group.create_dataset(key, data=getattr(channel, key))
            group.create_dataset("samples", data=channel.samples)


def main(path, numsamples, rounds=3):
    out = path + ".bench.h5"
    dtype = event_dtype(int(numsamples))
    times = {name: [] for name in ("fromfile", "load", "read", "bare", "export")}

    def timed(name, action):
        if os.path.exists(out):
            os.unlink(out)
        started = time.perf_counter()
        action()
        times[name].append(time.perf_counter() - started)

    for _ in range(int(rounds)):
        timed("fromfile", lambda: np.fromfile(path, dtype))
        timed("load", lambda: acqdata.load(path))
        timed("read", lambda: sum(1 for _ in acqdata.read(path)))
        run = acqdata.load(path)
        timed("bare", lambda: bare_write(run, out))
        del run
        timed("export", lambda: export.to_hdf5(path, out))
    os.unlink(out)
    print(" ".join(f"{name} {min(values):.4f}" for name, values in times.items()))


if __name__ == "__main__":
    main(*sys.argv[1:])
