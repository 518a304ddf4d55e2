"""Record streams over ZeroMQ: the message layout that VELK::binaryout's
connect and publish send, and a viewer of a monitoring stream.

    import acqdata.stream
    with acqdata.stream.subscribe("tcp://daq1:5556") as viewer:
        for record in viewer.records(timeout=10):
            ...                         # dicts as acqdata.read gives them
        print(viewer.missed, "messages missed")

A viewer that falls behind misses whole messages; it counts them from the
gaps in their numbers (viewer.missed) and never sees part of a record.

Every message is one frame: a 40-byte little-endian header (magic b"VKS1",
kind, stream id, sequence number, first record number, record count,
flags), then the payload. doc/manyhosts.md describes the protocol."""

import io
import os
import struct
import time

import zmq

from ._deps import need
from .reader import MAX_ELEMENTS, FormatError, _records, _Window

np = need("numpy")

MAGIC = b"VKS1"
HEADER = struct.Struct("<4sIQQQII")
HELLO, DATA, END, ACK, REFUSE, CLOSED = 1, 2, 3, 4, 5, 6
# Ack flag: a message came after a gap; send again from the first one not
# acknowledged.
FLAG_RESEND = 1

_RECORD_HEADER = struct.Struct("<II")
_COUNT = struct.Struct("<I")
# A record's size word, type and (for data records) numsamples, in one look:
# every record is at least this long.
_DATA_PREFIX = struct.Struct("<II32xI")
# The same three words of an event record, as numpy sees a run of them.
_EVENT_PROBE = np.dtype({"names": ["size", "type", "numsamples"], "formats": ["<u4", "<u4", "<u4"],
                         "offsets": [0, 4, _DATA_PREFIX.size - 4], "itemsize": _DATA_PREFIX.size})


class Header:
    """A message's header fields."""

    __slots__ = ("kind", "stream_id", "sequence", "first_record", "records", "flags")

    def __init__(self, kind, stream_id, sequence=0, first_record=0, records=0, flags=0):
        self.kind = kind
        self.stream_id = stream_id
        self.sequence = sequence
        self.first_record = first_record
        self.records = records
        self.flags = flags

    def pack(self, payload=b""):
        return HEADER.pack(MAGIC, self.kind, self.stream_id, self.sequence, self.first_record,
                           self.records, self.flags) + payload


def unpack(message):
    """(header, payload view) of a message, or None for one that does not
    follow the layout."""
    if len(message) < HEADER.size:
        return None
    magic, kind, stream_id, sequence, first, records, flags = HEADER.unpack_from(message)
    if magic != MAGIC:
        return None
    return Header(kind, stream_id, sequence, first, records, flags), memoryview(message)[HEADER.size:]


def record_starts(payload):
    """(starts, digitizers): the offsets at which the records of a data
    message's payload start, and those of them that are digitizer
    descriptors. Each record's size must be what its type and element count
    make it (the first word of every record VELK::binaryout writes holds its
    size). Raises FormatError when the payload does not end on a record
    boundary or holds an invalid record.

    A run of events of one size, as a readout writes them, is checked in
    one numpy look over its headers rather than record by record."""
    starts = []
    digitizers = []
    offset = 0
    size = len(payload)
    while offset < size:
        length, record_type = _record_at(payload, offset, size - offset)
        if record_type == 1:
            digitizers.append(offset)
        if record_type == 3:
            end = offset + length * _event_run(payload, offset, length)
            starts.extend(range(offset, end, length))
            offset = end
        else:
            starts.append(offset)
            offset += length
    return starts, digitizers


def _record_at(payload, offset, rest):
    """(size, type) of the record at offset, rest bytes before the end,
    checked as record_starts checks them."""
    if rest >= _DATA_PREFIX.size:
        length, record_type, count = _DATA_PREFIX.unpack_from(payload, offset)
    elif rest >= _RECORD_HEADER.size:
        length, record_type = _RECORD_HEADER.unpack_from(payload, offset)
        count = 0
    else:
        raise FormatError("A stream message ends inside a record header")
    if record_type == 3:
        expected = 8 + 36 + 2 * count
    elif record_type == 2:
        if rest < 8 + 32:
            raise FormatError("A stream message ends inside a record")
        (count,) = _COUNT.unpack_from(payload, offset + 8 + 28)
        expected = 8 + 32 + 8 * count
    elif record_type == 1:
        expected = 8 + 88
    else:
        raise FormatError("Invalid record type encountered during read")
    if count > MAX_ELEMENTS and record_type != 1:
        raise FormatError(f"Element count too large in a stream record: {count}")
    if length != expected:
        raise FormatError(f"A stream record's size word says {length} bytes, its contents {expected}")
    if rest < length:
        raise FormatError("A stream message ends inside a record")
    return length, record_type


def _event_run(payload, offset, length):
    """How many event records of length bytes follow one another from
    offset, the one there (already checked) included: records whose size
    word, type and numsamples all match it."""
    count = (len(payload) - offset) // length
    if count <= 1:
        return 1
    probe = np.ndarray((count,), _EVENT_PROBE, payload, offset, (length,))
    numsamples = (length - 8 - 36) // 2
    bad = np.flatnonzero((probe["size"] != length) | (probe["type"] != 3) | (probe["numsamples"] != numsamples))
    return int(bad[0]) if bad.size else count


def decode_records(payload):
    """The records of a payload as acqdata.read gives them."""
    return list(_records(_Window(io.BytesIO(bytes(payload)))))


class Viewer:
    """A subscription to a monitoring stream (VELK::binaryout publish).

    messages: data messages received; missed: messages lost between them
    (the viewer fell behind, or joined late: only gaps after its first
    message count)."""

    def __init__(self, endpoint, context=None):
        self._context = context or zmq.Context.instance()
        self._socket = self._context.socket(zmq.SUB)
        self._socket.setsockopt(zmq.LINGER, 0)
        self._socket.setsockopt(zmq.SUBSCRIBE, b"")
        self._socket.connect(endpoint)
        self._next = {}
        self.messages = 0
        self.missed = 0

    def close(self):
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def receive(self, timeout=None):
        """The records of the next data message (a list of dicts), or None
        when none came within timeout seconds (None: wait for ever)."""
        payload = self.receive_payload(timeout)
        return None if payload is None else decode_records(payload)

    def receive_payload(self, timeout=None):
        """The records of the next data message as their bytes, or None."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            wait = None if deadline is None else max(0, deadline - time.monotonic())
            if not self._socket.poll(None if wait is None else int(wait * 1000)):
                return None
            parsed = unpack(self._socket.recv())
            if parsed is None or parsed[0].kind != DATA:
                continue
            header, payload = parsed
            expected = self._next.get(header.stream_id)
            if expected is not None and header.sequence > expected:
                self.missed += header.sequence - expected
            self._next[header.stream_id] = header.sequence + 1
            self.messages += 1
            return payload

    def records(self, timeout=None, count=None):
        """Yields records until none came for timeout seconds, or count
        records were given."""
        given = 0
        while count is None or given < count:
            batch = self.receive(timeout)
            if batch is None:
                return
            for record in batch:
                yield record
                given += 1
                if count is not None and given >= count:
                    return


def subscribe(endpoint):
    """A Viewer of the monitoring stream at endpoint (e.g. tcp://daq1:5556)."""
    return Viewer(endpoint)


def relay(endpoint, out, timeout=None, log=None):
    """Appends the records of the monitoring stream at endpoint to the data
    file out, each message's records with one write, so that a reader that
    follows the file (VELK::binaryin, the scope's -stream) only ever meets
    whole records. Ends when nothing came for timeout seconds (None: never);
    answers the Viewer, whose counts say what arrived and what was missed."""
    viewer = Viewer(endpoint)
    descriptor = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    if log is not None:
        print(f"acqdata.stream: relaying {endpoint} into {out}", file=log, flush=True)
    try:
        while True:
            payload = viewer.receive_payload(timeout)
            if payload is None:
                return viewer
            missed = viewer.missed
            os.write(descriptor, payload)
            if log is not None and viewer.missed != missed:
                print(f"acqdata.stream: {viewer.missed} messages missed so far", file=log, flush=True)
    finally:
        os.close(descriptor)
        viewer.close()


def main(argv=None):
    import argparse
    import sys
    parser = argparse.ArgumentParser(prog="python3 -m acqdata.stream",
                                     description="Relays a monitoring stream into a data file.")
    parser.add_argument("endpoint", help="the stream's endpoint, e.g. tcp://daq1:5556")
    parser.add_argument("--out", required=True, help="the data file the records are appended to")
    parser.add_argument("--timeout", type=float, help="end when nothing came for this many seconds")
    args = parser.parse_args(argv)
    viewer = relay(args.endpoint, args.out, args.timeout, sys.stderr)
    print(f"acqdata.stream: {viewer.messages} messages, {viewer.missed} missed", file=sys.stderr)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
