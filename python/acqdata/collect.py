"""The collector: builds one data file from the record streams of many hosts.

    python3 -m acqdata.collect --bind tcp://*:5555 --sources 3 --out run.dat [--h5 run.h5]

Takes records from the given number of sources (VELK::binaryout connect)
until each has sent its end mark, and writes them into run.dat: each
source's records in the order it sent them, an event's records (the data
records of one digitizerid and eventid) never split by another source's.
Progress goes to standard error every second, a summary at the end.

Exit status 0 when every source ended and nothing was lost; 1 otherwise,
saying what is missing. While it runs the output is run.dat.part, with its
state in run.dat.part.state; a collector started again on the same output
(after a crash or kill -9) cuts the file back to the last state it saved
and carries on, and the sources send again what it had not acknowledged.

Durability: the records taken go into the file as they come; every
commit (as soon as the one before is safe while messages come, and at
least each --commit-ms) fsyncs the file, saves the state (file length, records per
source, and the records of each source's last event, held back until the
event is known to be complete) under a temporary name and renames it; only
then are the messages acknowledged."""

import argparse
import collections
import json
import os
import struct
import sys
import time

import zmq

from .reader import FormatError
from .runwriter import RunWriter, sync_folder
from .stream import ACK, CLOSED, DATA, END, FLAG_RESEND, HELLO, REFUSE, Header, record_starts, unpack

_EVENT_KEY = struct.Struct("<II")      # eventid, digitizerid of a data record
_DIGITIZER_ID = struct.Struct("<I")
_RECORD_TYPE = struct.Struct("<I")


if os.name == "nt":
    import msvcrt

    def lock_output(file):
        """Locks file for this collector alone; False when another holds it.
        Windows locks are mandatory: the locked byte lies far beyond any
        data, so that readers of the file are not stopped."""
        file.seek(1 << 40)
        try:
            msvcrt.locking(file.fileno(), msvcrt.LK_NBLCK, 1)
        except OSError:
            return False
        return True
else:
    import fcntl

    def lock_output(file):
        """Locks file for this collector alone; False when another holds it."""
        try:
            fcntl.flock(file.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        return True


class CollectError(Exception):
    """The collector cannot start on its output."""


class Source:
    """One producer's stream, as the collector keeps it."""

    def __init__(self, stream_id, name):
        self.stream_id = stream_id
        self.name = name
        self.written = 0            # records in the output
        self.pending = []           # records held back: the end of an event that may go on
        self.next_sequence = None   # unknown after a restart, until its first message
        # (sequence, record after it, whether it is the end mark) taken, not yet safe
        self.unacked = collections.deque()
        self.acked = 0              # messages acknowledged: every sequence below it
        self.sent_ack = -1
        self.ended = False
        self.closed = False         # the producer heard its end acknowledged
        self.refusal = None
        self.peer = None
        self.digitizers = set()
        self.bytes = 0
        self.last_sequence = None
        self.last_event = None
        self.resend_requests = 0

    @property
    def expected(self):
        """The number of the next record the collector needs."""
        return self.written + len(self.pending)

    def label(self):
        return f"{self.name} (stream {self.stream_id:016x})"

    def state(self):
        return {"name": self.name, "written": self.written, "ended": self.ended,
                "digitizers": sorted(self.digitizers), "bytes": self.bytes,
                "last_event": self.last_event, "pending": [len(record) for record in self.pending]}

    @classmethod
    def from_state(cls, stream_id, state, blob):
        """A source as a state saved it; its held-back records are taken
        from the front of blob, which is answered without them."""
        source = cls(stream_id, state["name"])
        for size in state["pending"]:
            source.pending.append(bytes(blob[:size]))
            blob = blob[size:]
        source.written = state["written"]
        source.ended = state["ended"]
        source.digitizers = set(state["digitizers"])
        source.bytes = state["bytes"]
        source.last_event = state["last_event"]
        return source, blob


def _event_key(data, start=0):
    """(digitizerid, eventid) of the data record at start, None for a record
    of another kind."""
    if _RECORD_TYPE.unpack_from(data, start + 4)[0] != 3:
        return None
    eventid, digitizerid = _EVENT_KEY.unpack_from(data, start + 8)
    return digitizerid, eventid


class Collector:
    """The ROUTER socket, the output and the sources; run() until done.

    The state file is one line of JSON, then the held-back records of every
    source, one after the other, in the order of the sources in the JSON."""

    def __init__(self, bind, sources, out, commit_ms=50, idle=30.0, log=sys.stderr):
        self.expected_sources = sources
        self.out = out
        self.part = out + ".part"
        self.state_path = self.part + ".state"
        self.commit_seconds = commit_ms / 1000.0
        self.idle = idle
        self.log = log
        self.sources = {}
        self.errors = []
        self.buffer = []
        self.length = 0
        if os.path.exists(out):
            raise CollectError(f"{out} exists already: a finished run is never replaced")
        self.file = os.fdopen(os.open(self.part, os.O_RDWR | os.O_CREAT, 0o644), "r+b")
        if not lock_output(self.file):
            self.file.close()
            raise CollectError(f"another collector is writing {self.part}")
        self._resume()
        self.file.truncate(self.length)
        self.file.seek(self.length)
        self.writer = RunWriter(self.file, self.state_path)
        self.context = zmq.Context()
        self.socket = self.context.socket(zmq.ROUTER)
        self.socket.setsockopt(zmq.LINGER, 2000)
        self.socket.setsockopt(zmq.RCVHWM, 1000)
        try:
            self.socket.bind(bind)
        except zmq.ZMQError as error:
            self.socket.close()
            self.context.term()
            raise CollectError(f"cannot bind {bind}: {error}") from None
        self.endpoint = self.socket.getsockopt_string(zmq.LAST_ENDPOINT)

    def _resume(self):
        """Takes up the state of an earlier run on the same output: the file
        length it had made safe (anything after is cut off) and the records
        each source had then."""
        if not os.path.exists(self.state_path):
            return   # nothing was acknowledged: the file starts again empty
        with open(self.state_path, "rb") as file:
            line, blob = file.read().split(b"\n", 1)
        state = json.loads(line)
        self.length = state["length"]
        for key, source_state in state["sources"].items():
            source, blob = Source.from_state(int(key, 16), source_state, blob)
            self.sources[source.stream_id] = source
        torn = os.path.getsize(self.part) - self.length if os.path.exists(self.part) else 0
        print(f"collect: resuming {self.part}: {self.length} bytes kept, {torn} bytes after the "
              f"last saved state cut off, {len(self.sources)} sources known", file=self.log)

    # Replies ----------------------------------------------------------------

    def _reply(self, source_or_peer, stream_id, kind, sequence, flags=0, payload=b""):
        peer = source_or_peer.peer if isinstance(source_or_peer, Source) else source_or_peer
        if peer is None:
            return
        try:
            self.socket.send_multipart([peer, Header(kind, stream_id, sequence, 0, 0, flags).pack(payload)],
                                       zmq.NOBLOCK)
        except zmq.Again:
            pass   # the producer asks again when it hears nothing

    def _ack(self, source, resend=False):
        if resend:
            source.resend_requests += 1
        self._reply(source, source.stream_id, ACK, source.acked, FLAG_RESEND if resend else 0)
        source.sent_ack = source.acked

    def _refuse(self, source, reason):
        if source.refusal is None:
            source.refusal = reason
            self.errors.append(reason)
            print(f"collect: error: {reason}", file=self.log)
        self._reply(source, source.stream_id, REFUSE, 0, 0, reason.encode())

    # Messages ---------------------------------------------------------------

    def _on_message(self, peer, message):
        parsed = unpack(message)
        if parsed is None:
            return
        header, payload = parsed
        source = self.sources.get(header.stream_id)
        if header.kind == CLOSED:
            if source is not None:
                source.closed = True
            return
        if header.kind == HELLO:
            if source is None:
                if len(self.sources) >= self.expected_sources:
                    self._reply(peer, header.stream_id, REFUSE, 0, 0,
                                f"the collector takes {self.expected_sources} sources and has them all".encode())
                    return
                source = Source(header.stream_id, bytes(payload).decode("utf-8", "replace"))
                self.sources[header.stream_id] = source
                print(f"collect: source {source.label()} connected", file=self.log)
        elif source is None:
            # Its hello went missing (or an earlier collector never saved it).
            self._reply(peer, header.stream_id, ACK, 0, FLAG_RESEND)
            return
        source.peer = peer
        if source.refusal is not None:
            self._refuse(source, source.refusal)
            return
        # Records are taken by their numbers: a message sent again is dropped
        # only when it holds nothing the collector lacks, and one after a
        # gap only when records before it are missing.
        again = source.next_sequence is not None and header.sequence < source.next_sequence
        if header.kind == DATA:
            if header.first_record > source.expected:
                self._ack(source, resend=True)
                return
            if header.first_record + header.records <= source.expected:
                after = header.first_record + header.records
            else:
                try:
                    starts, digitizers = record_starts(payload)
                    if len(starts) != header.records:
                        raise FormatError(f"it holds {len(starts)} records, its header says {header.records}")
                except FormatError as error:
                    self._refuse(source, f"source {source.label()} sent a damaged message {header.sequence}: {error}")
                    return
                after = header.first_record + len(starts)
                new = starts[source.expected - header.first_record:]
                self._take(source, payload, new, [d for d in digitizers if new and d >= new[0]])
        elif again:
            after = source.expected
        elif header.kind == END:
            if header.first_record != source.expected:
                self._ack(source, resend=True)
                return
            self._write_pending(source)
            source.ended = True
            after = header.first_record
            print(f"collect: source {source.label()} ended after {source.written} records", file=self.log)
        else:
            after = source.expected
        if again:
            self._ack(source)
            return
        source.next_sequence = header.sequence + 1
        source.last_sequence = header.sequence
        source.unacked.append((header.sequence, after, header.kind == END))

    def _take(self, source, payload, starts, digitizers):
        """Takes the records of payload that start at starts (in order, to
        its end; digitizers are the descriptors among them): writes all but
        the records of the last event, which may go on in the next message
        and are held back."""
        if not starts:
            return
        for start in digitizers:
            (digitizerid,) = _DIGITIZER_ID.unpack_from(payload, start + 8)
            for other in self.sources.values():
                if other is not source and digitizerid in other.digitizers:
                    self._refuse(source, f"sources {other.label()} and {source.label()} both claim "
                                         f"digitizerid {digitizerid}")
                    return
            source.digitizers.add(digitizerid)
        last = _event_key(payload, starts[-1])
        keep = len(starts)   # the first record held back
        if last is not None:
            source.last_event = last[1]
            while keep > 0 and _event_key(payload, starts[keep - 1]) == last:
                keep -= 1
        if keep > 0 or not source.pending or _event_key(source.pending[-1]) != last:
            self._write_pending(source)
        if keep > 0:
            end = starts[keep] if keep < len(starts) else len(payload)
            self._write(source, payload[starts[0]:end], keep)
        # Views of the message, not copies: its frame stays alive while they do.
        bounds = starts[keep:] + [len(payload)]
        source.pending.extend(payload[bounds[i]:bounds[i + 1]] for i in range(len(bounds) - 1))

    def _write_pending(self, source):
        if source.pending:
            self._write(source, b"".join(source.pending), len(source.pending))
        source.pending = []

    def _write(self, source, chunk, records):
        """Queues chunk, holding that many whole records, for the file."""
        self.buffer.append(chunk)
        self.length += len(chunk)
        source.bytes += len(chunk)
        source.written += records

    # Commits ----------------------------------------------------------------

    def hand_over(self):
        """Passes the records taken since the last call to the writing thread."""
        self.writer.write(self.buffer)
        self.buffer = []

    def commit(self, wait=False):
        """Starts a commit of everything taken: the writing threads sync it
        and save the state; once they have, the messages it covers are
        acknowledged (by check_commit, or here with wait). One commit is
        under way at a time: while it is, a commit without wait does
        nothing; with wait, the one under way and this one are finished on
        return."""
        if self.writer.committing:
            if not wait:
                return
            self._acknowledge(self.writer.finished(wait=True))
        self.hand_over()
        state = {"length": self.length,
                 "sources": {f"{s.stream_id:016x}": s.state() for s in self.sources.values()}}
        pending = [record for s in self.sources.values() for record in s.pending]
        safe = {s.stream_id: (s.expected, s.ended) for s in self.sources.values()}
        self.writer.commit(state, pending, safe)
        if wait:
            self._acknowledge(self.writer.finished(wait=True))

    def check_commit(self):
        """Acknowledges what the commit under way covers, once it is safe;
        answers whether one is still under way."""
        safe = self.writer.finished()
        if safe is not None:
            self._acknowledge(safe)
        return self.writer.committing

    def _acknowledge(self, safe):
        """Acknowledges each source's messages whose records are all within
        the count safe gives it; an end mark only once a saved state says
        the source ended, so that a collector started again after a kill
        knows it did."""
        for stream_id, (records, ended) in safe.items():
            source = self.sources[stream_id]
            while (source.unacked and source.unacked[0][1] <= records
                   and (ended or not source.unacked[0][2])):
                source.acked = source.unacked.popleft()[0] + 1
            if source.acked != source.sent_ack:
                self._ack(source)

    # The run ----------------------------------------------------------------

    def done(self):
        settled = [s for s in self.sources.values() if s.ended or s.refusal is not None]
        return len(self.sources) == self.expected_sources and len(settled) == self.expected_sources

    def run(self):
        started = last_commit = last_progress = last_message = time.monotonic()
        progress_mark = (0, 0)
        poller = zmq.Poller()
        poller.register(self.socket, zmq.POLLIN)
        taken = False   # messages since the last commit started
        while not self.done():
            # While messages come, commits follow one another without a
            # pause: the file is synced a little at a time, as the kernel
            # lets writes go fastest while few pages wait to be written.
            # A commit under way is looked at every few milliseconds (not
            # in a busy loop, which would take the writing threads' turn),
            # so that its acknowledgements go out soon after it is safe.
            if self.writer.committing:
                timeout = 0.002
            else:
                timeout = max(0.0, self.commit_seconds - (time.monotonic() - last_commit))
            if poller.poll(timeout * 1000):
                self._take_waiting()
                taken = True
                last_message = time.monotonic()
            self.hand_over()
            now = time.monotonic()
            if not self.check_commit() and (taken or now - last_commit >= self.commit_seconds):
                self.commit()
                taken = False
                last_commit = now
            if now - last_progress >= 1.0:
                progress_mark = self._progress(now - last_progress, progress_mark)
                last_progress = now
            if now - last_message > self.idle:
                print(f"collect: nothing arrived for {self.idle:g} s", file=self.log)
                break
        self.commit(wait=True)
        if self.done():
            self._answer_late_resends(poller)
        self.elapsed = time.monotonic() - started

    def _answer_late_resends(self, poller, quiet=1.5, most=5.0):
        """After every source ended: a producer whose last acknowledgement
        went missing sends its end mark again after a second of silence.
        Answer until every producer said it closed, or for as long as end
        marks come (at most a few seconds), so that each can close."""
        deadline = time.monotonic() + most
        last_message = time.monotonic()
        while (not all(s.closed for s in self.sources.values() if s.ended)
               and time.monotonic() - last_message < quiet and time.monotonic() < deadline):
            if poller.poll(100):
                self._take_waiting()
                last_message = time.monotonic()

    def _take_waiting(self, most=1000):
        """Takes the messages waiting on the socket, at most that many."""
        for _ in range(most):
            try:
                # Frames, not bytes: the records go to the file without a
                # copy of their own.
                peer, message = self.socket.recv_multipart(zmq.NOBLOCK, copy=False)
            except zmq.Again:
                break
            self._on_message(peer.bytes, message.buffer)

    def _progress(self, seconds, mark):
        records = sum(s.written for s in self.sources.values())
        size = sum(s.bytes for s in self.sources.values())
        per_source = ", ".join(f"{s.name} {s.written}{' ended' if s.ended else ''}"
                               for s in self.sources.values())
        print(f"collect: {len(self.sources)}/{self.expected_sources} sources, {records} records, "
              f"{size / 1e6:.1f} MB, {(records - mark[0]) / seconds:.0f} records/s, "
              f"{(size - mark[1]) / seconds / 1e6:.1f} MB/s; {per_source}", file=self.log)
        return records, size

    def abandon(self):
        """Drops the connections at once, after a failure that ends the run
        without a last commit."""
        self.socket.close(linger=0)
        self.context.term()

    def finish(self):
        """Closes the socket (the last acknowledgements still go out), ends
        the output, and answers the problems found (empty when none)."""
        # The held-back records of sources that did not end: their events go
        # on no more.
        for source in self.sources.values():
            self._write_pending(source)
        self.commit(wait=True)
        self.writer.close()
        self.socket.close()
        self.context.term()
        problems = list(self.errors)
        for source in self.sources.values():
            if not source.ended and source.refusal is None:
                last = "no message" if source.last_sequence is None else f"last message {source.last_sequence}"
                event = "" if source.last_event is None else f", last event id {source.last_event}"
                problems.append(f"source {source.label()} did not end: {source.written} records taken "
                                f"({last}{event})")
        if len(self.sources) < self.expected_sources:
            problems.append(f"only {len(self.sources)} of {self.expected_sources} sources connected")
        self.file.close()
        if not problems:
            os.replace(self.part, self.out)
            sync_folder(self.out)
            os.remove(self.state_path)
        return problems

    def summary(self):
        records = sum(s.written for s in self.sources.values())
        size = sum(s.bytes for s in self.sources.values())
        seconds = max(self.elapsed, 1e-9)
        lines = [f"collect: {records} records, {size / 1e6:.1f} MB in {self.elapsed:.1f} s "
                 f"({records / seconds:.0f} records/s, {size / seconds / 1e6:.1f} MB/s)"]
        for s in self.sources.values():
            status = ("ended and closed" if s.closed else "ended") if s.ended else \
                "refused" if s.refusal else "UNFINISHED"
            lines.append(f"collect:   {s.label()}: {status}, {s.written} records, {s.bytes / 1e6:.1f} MB, "
                         f"digitizers {sorted(s.digitizers)}, {s.resend_requests} resends asked")
        return "\n".join(lines)


def _unfinished(collector, problems):
    """Says what stopped the run and how to go on; answers the exit status."""
    for problem in problems:
        print(f"collect: {problem}", file=sys.stderr)
    print(f"collect: the records taken are in {collector.part} (state in {collector.state_path}); "
          f"start the collector again on the same --out to go on", file=sys.stderr)
    return 1


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m acqdata.collect", description=__doc__.split("\n")[0])
    parser.add_argument("--bind", required=True, help="endpoint to bind, e.g. tcp://*:5555")
    parser.add_argument("--sources", required=True, type=int, help="number of producers to wait for")
    parser.add_argument("--out", required=True, help="the data file to write")
    parser.add_argument("--h5", help="also export the run to this HDF5 file at the end")
    parser.add_argument("--idle", type=float, default=30.0,
                        help="give up when nothing arrives for this many seconds (default 30)")
    parser.add_argument("--commit-ms", type=int, default=50,
                        help="the longest time between two commits, which make records safe and "
                             "acknowledge them; while messages come, each commit follows the last "
                             "at once (default 50 ms)")
    args = parser.parse_args(argv)
    if args.sources < 1:
        parser.error("--sources must be at least 1")
    try:
        collector = Collector(args.bind, args.sources, args.out, args.commit_ms, args.idle)
    except (CollectError, zmq.ZMQError) as error:
        print(f"collect: {error}", file=sys.stderr)
        return 1
    print(f"collect: listening on {collector.endpoint} for {args.sources} sources", file=sys.stderr, flush=True)
    try:
        try:
            collector.run()
        except KeyboardInterrupt:
            collector.commit(wait=True)
            collector.elapsed = 0.0
            collector.errors.append("interrupted")
        problems = collector.finish()
    except OSError as error:
        # The run file cannot grow (a full disk, a size limit): what was
        # acknowledged is safe, the producers keep the rest.
        collector.abandon()
        return _unfinished(collector, [f"cannot write {collector.part}: {error.strerror or error}"])
    print(collector.summary(), file=sys.stderr)
    if problems:
        return _unfinished(collector, problems)
    print(f"collect: wrote {args.out}", file=sys.stderr)
    if args.h5:
        from .export import to_hdf5
        to_hdf5(args.out, args.h5)
        print(f"collect: exported {args.h5}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
