"""The bulk loader: a whole data file at once as numpy arrays per digitizer
and channel.

    run = acqdata.load("run0042.dat")
    channel = run.channels[0, 3]            # (digitizerid, channel)
    channel.samples                          # events x samples, uint16
    channel.volts(), channel.time_ns()

The file is read into memory whole and its records are found in bulk: from
an event record on, the loader takes as many following records as are
events of the same size, checking headers a block at a time, and views that
run as one structured numpy array. Where a channel's events all lie in one
such run, and the channels take turns in a fixed order (or there is one),
its samples are a view into the file's bytes, not a copy. Other records, and events of another
size, are parsed one by one as read() parses them, with the same messages
where the file stops following the format."""

import struct

from ._deps import need
from .reader import HEADER, LAYOUTS, MAX_ELEMENTS, FormatError, parse_record
from . import units

np = need("numpy")

# The fixed fields of an event, in file order, with their numpy types.
EVENT_FIELDS = [("eventid", "<u4"), ("digitizerid", "<u4"), ("settingsid", "<u4"), ("timestamp", "<u4"),
                ("timeofday", "<i8"), ("shift", "<i4"), ("channel", "<u4"), ("numsamples", "<u4")]
_EVENT_TYPE = 3
_EVENT_FIXED = HEADER.size + LAYOUTS[_EVENT_TYPE].fixed.size
_NUMSAMPLES = struct.Struct("<I")
_NUMSAMPLES_OFFSET = _EVENT_FIXED - _NUMSAMPLES.size
# The two header words that tell whether a record is an event of a given size.
_PROBE = np.dtype({"names": ["type", "numsamples"], "formats": ["<u4", "<u4"],
                   "offsets": [4, _NUMSAMPLES_OFFSET], "itemsize": _EVENT_FIXED})
# Headers checked at first when looking for the end of a run of events;
# each later block is four times the last, up to the largest.
_FIRST_BLOCK = 16
_LARGEST_BLOCK = 1 << 16


def event_dtype(numsamples):
    """The structured type of a whole event record (header included) with
    numsamples samples."""
    return np.dtype([("size", "<u4"), ("type", "<u4")] + EVENT_FIELDS + [("samples", "<u2", (numsamples,))])


class Channel:
    """The events of one digitizer channel, in file order: 1-D arrays
    eventid, settingsid, timestamp, timeofday, shift and numsamples (one
    value per event), and samples as stored: a 2-D uint16 array (events x
    samples) when every event has the same number of samples, else a list
    of 1-D uint16 arrays."""

    def __init__(self, run, digitizerid, channel, fields, samples):
        self._run = run
        self.digitizerid = digitizerid
        self.channel = channel
        for key, _ in EVENT_FIELDS:
            if key not in ("digitizerid", "channel"):
                setattr(self, key, fields[key])
        self.samples = samples

    def __len__(self):
        return len(self.eventid)

    @property
    def uniform(self):
        """Whether samples is one 2-D array."""
        return not isinstance(self.samples, list)

    def counts(self):
        """The samples as counts (stored * 2**-shift), float32, shaped as
        samples."""
        if self.uniform:
            return units.to_counts(self.samples, self.shift)
        return [units.to_counts(s, shift) for s, shift in zip(self.samples, self.shift.tolist())]

    def _per_settings(self, value):
        """Per event, value(the settings record the event names, or None)
        as a float64 array; value is called once per settings id."""
        if not len(self):
            return np.zeros(0)
        if (self.settingsid == self.settingsid[0]).all():
            ids, inverse = self.settingsid[:1], np.zeros(len(self), dtype=np.intp)
        else:
            ids, inverse = np.unique(self.settingsid, return_inverse=True)
        values = [value(self._run.settings_of(self.digitizerid, sid)) for sid in ids.tolist()]
        return np.array(values, dtype=np.float64)[inverse]

    def zero_counts(self):
        """Per event, the count that reads 0 V (float64)."""
        digitizer = self._run.digitizers.get(self.digitizerid)
        units.input_range(digitizer, self.digitizerid)
        return self._per_settings(lambda settings: units.zero_counts(digitizer, settings, self.channel))

    def trigger_index(self):
        """Per event, the sample index of the trigger (float64)."""
        return self.numsamples * self._per_settings(units.before_trigger_percent) / 100

    def volts(self):
        """The samples in volts (float64), shaped as samples; UnitsError
        when the digitizer's input range is unknown."""
        span, full_scale = units.input_range(self._run.digitizers.get(self.digitizerid), self.digitizerid)
        zero = self.zero_counts()
        counts = self.counts()
        if self.uniform:
            return units.to_volts(counts, zero, span, full_scale)
        return [units.to_volts(c, z, span, full_scale) for c, z in zip(counts, zero.tolist())]

    def time_ns(self, event=None):
        """The time axis in ns (float64, 0 at the trigger) of the event at
        index event, or without one, the axis every event shares (ValueError
        when they differ); UnitsError when the digitizer's hz is unknown."""
        hz = units.sampling_hz(self._run.digitizers.get(self.digitizerid), self.digitizerid)
        if event is None:
            if len(self) == 0:
                raise ValueError("the channel has no events")
            if len(set(zip(self.numsamples.tolist(), self.trigger_index().tolist()))) != 1:
                raise ValueError("the events of this channel have different time axes: name one event")
            event = 0
        numsamples = int(self.numsamples[event])
        settings = self._run.settings_of(self.digitizerid, int(self.settingsid[event]))
        return units.to_ns(numsamples, units.trigger_index(numsamples, settings), hz)


class Run:
    """A loaded file: digitizers (descriptor dicts by digitizerid),
    settings (settings dicts by settingsid), channels (Channel by
    (digitizerid, channel), sorted) and error (None, or with strict=False
    the message of where the file stops following the format). A later
    record with the same id replaces an earlier one."""

    def __init__(self):
        self.digitizers = {}
        self.settings = {}
        self.channels = {}
        self.error = None
        self._settings = {}

    def settings_of(self, digitizerid, settingsid):
        """The settings record with that settingsid for that digitizer, or None."""
        return self._settings.get((digitizerid, settingsid))

    def __getitem__(self, key):
        return self.channels[key]


def _run_length(data, offset, numsamples, size):
    """How many event records of numsamples samples follow one another from
    offset (at least the one there)."""
    available = (len(data) - offset) // size
    length, block = 1, _FIRST_BLOCK
    while length < available:
        count = min(block, available - length)
        probe = np.ndarray((count,), _PROBE, data, offset + length * size, (size,))
        bad = np.flatnonzero((probe["type"] != _EVENT_TYPE) | (probe["numsamples"] != numsamples))
        if bad.size:
            return length + int(bad[0])
        length += count
        block = min(block * 4, _LARGEST_BLOCK)
    return length


def _walk(data, run, segments):
    """Appends to segments the runs of event records of data (structured
    arrays) in file order; descriptors and settings go into run. Raises
    FormatError where the data stop following the format."""
    offset, end, first = 0, len(data), True
    while offset < end:
        if end - offset >= _EVENT_FIXED and HEADER.unpack_from(data, offset)[1] == _EVENT_TYPE:
            numsamples = _NUMSAMPLES.unpack_from(data, offset + _NUMSAMPLES_OFFSET)[0]
            size = _EVENT_FIXED + 2 * numsamples
            if numsamples <= MAX_ELEMENTS and size <= end - offset:
                length = _run_length(data, offset, numsamples, size)
                segments.append(np.frombuffer(data, event_dtype(numsamples), length, offset))
                offset += length * size
                first = False
                continue
        record, offset = parse_record(data, offset, end, first)
        first = False
        if record["type"] == "digitizer":
            run.digitizers[record["digitizerid"]] = record
        else:
            run.settings[record["settingsid"]] = record
            run._settings[record["digitizerid"], record["settingsid"]] = record


def _pieces(segments):
    """Per (digitizerid, channel), the (segment, rows) that hold its events
    in file order: rows is a slice where the channels take turns in a
    fixed order (then the rows are a view), else an index array."""
    pieces = {}
    for segment in segments:
        keys = segment["digitizerid"].astype(np.uint64) << np.uint64(32) | segment["channel"]
        turns = _turns(keys)
        if turns is not None:
            unique, rows = turns.tolist(), [slice(start, None, len(turns)) for start in range(len(turns))]
        else:
            unique, inverse = np.unique(keys, return_inverse=True)
            order = np.argsort(inverse, kind="stable")
            unique, rows = unique.tolist(), np.split(order, np.cumsum(np.bincount(inverse))[:-1])
        for key, taken in zip(unique, rows):
            pieces.setdefault((key >> 32, key & 0xFFFFFFFF), []).append((segment, taken))
    return pieces


def _turns(keys):
    """The keys of a cycle that keys repeat from the start (each once a
    cycle, in a fixed order), or None."""
    again = np.flatnonzero(keys[1:] == keys[0])
    period = int(again[0]) + 1 if again.size else len(keys)
    cycle = keys[:period]
    if len(set(cycle.tolist())) == period and (keys[period:] == keys[:-period]).all():
        return cycle
    return None


def _field(parts, key):
    """One fixed field of a channel's events: a new array in the machine's
    byte order."""
    arrays = [segment[key][rows] for segment, rows in parts]
    return np.concatenate(arrays).astype(arrays[0].dtype.newbyteorder("="), copy=False)


def _channel(run, key, parts):
    fields = {name: _field(parts, name) for name, _ in EVENT_FIELDS}
    if len(parts) == 1:
        # A view into the file's bytes where the rows are a slice: no copy.
        segment, rows = parts[0]
        samples = segment["samples"][rows]
    elif len({segment.dtype for segment, _ in parts}) == 1:
        samples = _field(parts, "samples")
    else:
        samples = [row for segment, rows in parts for row in segment["samples"][rows].astype("=u2")]
    return Channel(run, key[0], key[1], fields, samples)


def load(path, strict=True):
    """The whole data file at path as a Run.

    Where the file stops following the format, raises FormatError (with the
    message read() gives) or, with strict=False, answers the records before
    that point with run.error set to the message: a file cut short by a
    crash gives its whole records. OSError when the file cannot be read."""
    with open(path, "rb") as file:
        data = np.fromfile(file, dtype=np.uint8)
    run, segments = Run(), []
    try:
        _walk(data, run, segments)
    except FormatError as failure:
        if strict:
            raise
        run.error = str(failure)
    for key, parts in sorted(_pieces(segments).items()):
        run.channels[key] = _channel(run, key, parts)
    return run
