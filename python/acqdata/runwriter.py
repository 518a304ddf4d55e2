"""The collector's output: records are copied into the run file on one
thread and made safe (fsync, then the state saved under a temporary name
and renamed) on another, so that the next records go into the file while
the last are being synced.

Every queue is bounded: the writing thread's by a count of batches (the
producers' windows bound their bytes), the syncing thread's and the answers'
by one commit under way at a time."""

import json
import os
import queue
import threading


def sync_folder(path):
    """Makes a rename in path's folder survive a power loss (the folder's
    own entry is synced). Windows has no such call; its file system logs a
    rename before it answers."""
    if os.name == "nt":
        return
    folder = os.open(os.path.dirname(os.path.abspath(path)), os.O_RDONLY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


class _Commit:
    """A commit on its way through the threads: the state to save, the
    held-back records saved after it, and what to answer once safe."""

    def __init__(self, state, pending, answer):
        self.state = state
        self.pending = pending
        self.answer = answer


class RunWriter:
    """Writes batches of records to file and commits them with their state
    at state_path; the answer of each commit comes back through finished()."""

    def __init__(self, file, state_path, most_batches=1024):
        self.file = file
        self.state_path = state_path
        self.batches = queue.Queue(most_batches)
        self.syncs = queue.Queue(1)
        self.answers = queue.Queue(1)
        self.committing = False
        self.threads = [threading.Thread(target=self._write_batches, name="collect-write", daemon=True),
                        threading.Thread(target=self._sync_commits, name="collect-sync", daemon=True)]
        for thread in self.threads:
            thread.start()

    def write(self, chunks):
        """Queues chunks (bytes-like, whole records) to go into the file in
        order; waits while the writing thread is that far behind."""
        if chunks:
            self.batches.put(chunks)

    def commit(self, state, pending, answer):
        """Starts making safe everything queued so far, then saving state
        (one line of JSON) followed by the pending records. One commit is
        under way at a time."""
        assert not self.committing
        self.committing = True
        self.batches.put(_Commit(state, pending, answer))

    def finished(self, wait=False):
        """The answer of the commit under way once it is safe; None while it
        is not (or none is under way). A failed commit raises its error."""
        if not self.committing:
            return None
        try:
            result = self.answers.get(block=wait)
        except queue.Empty:
            return None
        self.committing = False
        if isinstance(result, BaseException):
            raise result
        return result

    def close(self):
        """Ends both threads once what was queued is written."""
        self.batches.put(None)
        for thread in self.threads:
            thread.join()

    def _write_batches(self):
        """The writing thread. After a failed write nothing more is written
        and every commit answers the error: nothing later is ever safe."""
        error = None
        while True:
            item = self.batches.get()
            if item is None:
                self.syncs.put(None)
                return
            try:
                if error is None and isinstance(item, _Commit):
                    self.file.flush()
                elif error is None:
                    for chunk in item:
                        self.file.write(chunk)
            except OSError as failure:
                error = failure
            if isinstance(item, _Commit):
                self.syncs.put(error or item)

    def _sync_commits(self):
        """The syncing thread: a sync covers every write made before it."""
        while True:
            item = self.syncs.get()
            if item is None:
                return
            if isinstance(item, BaseException):
                self.answers.put(item)
                continue
            try:
                os.fsync(self.file.fileno())
                self._save_state(item)
                self.answers.put(item.answer)
            except OSError as failure:
                self.answers.put(failure)

    def _save_state(self, commit):
        temporary = self.state_path + ".new"
        with open(temporary, "wb") as file:
            file.write(json.dumps(commit.state).encode() + b"\n")
            file.write(b"".join(commit.pending))
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, self.state_path)
        sync_folder(self.state_path)
