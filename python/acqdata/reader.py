"""The record reader: walks a data file record by record and answers each as
a dict of Python integers, text strings and numpy arrays.

The file is read in chunks of a few megabytes, not whole; every array a
record answers is a copy of its bytes, so it holds no chunk alive. The
parsing of one record from bytes in memory (parse_record) serves the bulk
loader and readers of other byte sources as well."""

import os
import stat
import struct

from ._deps import need

np = need("numpy")

# Largest element count of one record, as VELK::binaryin accepts it.
MAX_ELEMENTS = 16 * 1024 * 1024

HEADER = struct.Struct("<II")
# Bytes read from the file at a time.
_CHUNK = 4 * 1024 * 1024


class FormatError(ValueError):
    """A data file holds something its format does not allow. The message is
    the one VELK::binaryin gives for the same file."""


class _Layout:
    """One record kind: its fixed fields (key, struct code), the field that
    counts its array elements, its arrays (key, numpy type) and the message
    of a record cut short."""

    def __init__(self, type_name, record_name, fields, count_key, arrays, premature_end):
        self.type_name = type_name
        self.record_name = record_name
        self.keys = [key for key, _ in fields]
        self.fixed = struct.Struct("<" + "".join(code for _, code in fields))
        self.texts = [i for i, (_, code) in enumerate(fields) if code == "20s"]
        self.count_key = count_key
        self.arrays = [(key, np.dtype(dtype)) for key, dtype in arrays]
        self.premature_end = premature_end


# The messages keep VELK::binaryin's wording, misspellings included.
LAYOUTS = {
    1: _Layout("digitizer", "digitizer descriptor",
               [("digitizerid", "I"), ("family", "I"), ("ROCVersion", "20s"), ("AMCVersion", "20s"),
                ("serial", "I"), ("boardRevision", "I"), ("channels", "I"), ("bits", "I"),
                ("hz", "q"), ("maxSamples", "I"), ("capflags", "I"), ("vlow", "i"), ("vhigh", "i")],
               None, [], "Premature End file reading digitizer descrption record"),
    2: _Layout("settings", "settings",
               [("settingsid", "I"), ("digitizerid", "I"), ("triggermask", "I"), ("triggercode", "I"),
                ("windowsize", "I"), ("posttrigger", "I"), ("channelmask", "I"), ("channels", "I")],
               "channels", [("DCOffsets", "<u4"), ("thresholds", "<u4")],
               "Premature end file encountered reading settings record"),
    3: _Layout("data", "event",
               [("eventid", "I"), ("digitizerid", "I"), ("settingsid", "I"), ("timestamp", "I"),
                ("timeofday", "q"), ("shift", "i"), ("channel", "I"), ("numsamples", "I")],
               "numsamples", [("samples", "<u2")],
               "Premature EOF encountered on event read"),
}


def _text(field):
    """A text field: its bytes before the first NUL, one character each."""
    end = field.find(b"\0")
    return (field if end < 0 else field[:end]).decode("latin-1")


def layout_of(record_type, first):
    """The layout of a record type; FormatError for an invalid type, whose
    message adds, when it is the file's first record, that the file is no
    data file at all."""
    layout = LAYOUTS.get(record_type)
    if layout is None:
        message = "Invalid record type encountered during read"
        if first:
            message += (f": the first record's type is {record_type} (not 1, 2 or 3), "
                        "so this does not look like a data file")
        raise FormatError(message)
    return layout


def check_count(layout, count):
    if count > MAX_ELEMENTS:
        raise FormatError(f"Element count too large in {layout.record_name} record: "
                          f"{layout.count_key} = {count}, the limit is {MAX_ELEMENTS}")


def fixed_fields(layout, data, offset):
    """The record dict of a layout's fixed part at data[offset:]."""
    values = list(layout.fixed.unpack_from(data, offset))
    for i in layout.texts:
        values[i] = _text(values[i])
    record = {"type": layout.type_name}
    record.update(zip(layout.keys, values))
    return record


def array_bytes(layout, record):
    """The size of the arrays after a record's fixed part; FormatError when
    its element count is above the limit."""
    if not layout.count_key:
        return 0
    count = record[layout.count_key]
    check_count(layout, count)
    return count * sum(dtype.itemsize for _, dtype in layout.arrays)


def add_arrays(layout, record, data, offset):
    """Adds to record its arrays, copied from data[offset:] in the
    machine's byte order."""
    if not layout.count_key:
        return
    count = record[layout.count_key]
    for key, dtype in layout.arrays:
        record[key] = np.frombuffer(data, dtype, count, offset).astype(dtype.newbyteorder("="))
        offset += count * dtype.itemsize


def parse_record(data, offset, end, first=False):
    """The record at data[offset:end] (a bytes-like object) and the offset
    after it. FormatError, with VELK::binaryin's message, when the bytes up
    to end hold no whole valid record."""
    if end - offset < HEADER.size:
        raise FormatError("Premature end of file reading a record header")
    layout = layout_of(HEADER.unpack_from(data, offset)[1], first)
    offset += HEADER.size
    if end - offset < layout.fixed.size:
        raise FormatError(layout.premature_end)
    record = fixed_fields(layout, data, offset)
    offset += layout.fixed.size
    size = array_bytes(layout, record)
    if end - offset < size:
        raise FormatError(layout.premature_end)
    add_arrays(layout, record, data, offset)
    return record, offset + size


class _Window:
    """The unread bytes of a file in one buffer, reused from chunk to chunk:
    data[offset:end] are read and not yet taken. When a piece of a record
    reaches past end, the rest moves to the front and the file tops it up."""

    def __init__(self, file):
        self.file = file
        self.data = bytearray(_CHUNK)
        self.offset = 0
        self.end = 0

    def take(self, size):
        """The offset in self.data of the next size bytes, which are then
        consumed; None (and all the bytes consumed) when the file ends first.
        A size the file cannot hold any more allocates nothing."""
        if self.end - self.offset < size and not self._fill(size):
            self.offset = self.end
            return None
        offset = self.offset
        self.offset += size
        return offset

    def at_end(self):
        return self.offset == self.end and not self._fill(1)

    def _file_holds(self, size):
        """Whether the unread bytes and the rest of the file can reach size
        (a pipe or device always can: its size is unknown)."""
        try:
            status = os.fstat(self.file.fileno())
            if not stat.S_ISREG(status.st_mode):
                return True
            rest = status.st_size - self.file.tell()
        except OSError:
            return True
        return self.end - self.offset + rest >= size

    def _fill(self, size):
        """Reads until size bytes are unread; False when the file ends first."""
        rest = self.end - self.offset
        if len(self.data) < size:
            if not self._file_holds(size):
                return False
            self.data = self.data[self.offset:self.end] + bytearray(max(_CHUNK, size) - rest)
        else:
            self.data[:rest] = self.data[self.offset:self.end]
        self.offset, self.end = 0, rest
        view = memoryview(self.data)
        while self.end < size:
            count = self.file.readinto(view[self.end:])
            if not count:
                return False
            self.end += count
        return True


def _records(window):
    first = True
    while not window.at_end():
        offset = window.take(HEADER.size)
        if offset is None:
            raise FormatError("Premature end of file reading a record header")
        layout = layout_of(HEADER.unpack_from(window.data, offset)[1], first)
        first = False
        offset = window.take(layout.fixed.size)
        if offset is None:
            raise FormatError(layout.premature_end)
        record = fixed_fields(layout, window.data, offset)
        offset = window.take(array_bytes(layout, record))
        if offset is None:
            raise FormatError(layout.premature_end)
        add_arrays(layout, record, window.data, offset)
        yield record


def read(path):
    """Yields the records of the data file at path, first to last.

    Raises FormatError (with VELK::binaryin's message) where the file stops
    following the format, after the records before that point; OSError when
    the file cannot be opened or read."""
    with open(path, "rb") as file:
        yield from _records(_Window(file))
