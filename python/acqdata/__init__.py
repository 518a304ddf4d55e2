"""Reading the data files of acqbridge (written by VELK::binaryout, the
recording procedures ::VELK::record and the scope) with numpy.

    import acqdata
    for record in acqdata.read("run0042.dat"):
        if record["type"] == "data":
            samples = record["samples"]          # numpy uint16 array

Each record is a dict with the keys, in the same order, that VELK::binaryin
read answers; arrays are numpy arrays. ``python3 -m acqdata.export`` writes
a file's contents as HDF5 or CSV.
"""

from .reader import FormatError, MAX_ELEMENTS, read

__all__ = ["FormatError", "MAX_ELEMENTS", "read"]
