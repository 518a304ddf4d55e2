"""Tests of the collector's run writer: batches reach the file in order, a
commit answers only once what was written before it and its state are in
place, and a failed write makes that commit and every later one fail."""

import json
import os
import stat
import tempfile
import unittest
from unittest import mock

from acqdata.runwriter import RunWriter


class RunWriterTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "run.dat.part")
        self.state_path = self.path + ".state"

    def saved_state(self):
        with open(self.state_path, "rb") as file:
            line, pending = file.read().split(b"\n", 1)
        return json.loads(line), pending

    def test_each_commit_covers_the_batches_before_it_and_saves_its_state(self):
        # Batches of bytes and of views of a larger message, as the collector
        # hands them over; several commits, one after the other.
        message = bytearray(b"0123456789" * 1000)
        rounds = [([b"a" * 70000, memoryview(message)[10:5000]], [b"held"]),
                  ([], []),
                  ([memoryview(message)[5000:], b"z"], [b"x", memoryview(message)[:3]])]
        with open(self.path, "w+b") as file:
            writer = RunWriter(file, self.state_path)
            expected = b""
            for number, (chunks, pending) in enumerate(rounds):
                writer.write(chunks)
                expected += b"".join(chunks)
                writer.commit({"length": len(expected), "round": number}, pending, ("answer", number))
                self.assertEqual(writer.finished(wait=True), ("answer", number))
                self.assertFalse(writer.committing)
                with open(self.path, "rb") as reader:
                    self.assertEqual(reader.read(), expected)
                self.assertEqual(self.saved_state(), ({"length": len(expected), "round": number},
                                                      b"".join(pending)))
            writer.close()
        self.assertFalse(os.path.exists(self.state_path + ".new"))

    def test_after_a_failed_write_no_commit_is_safe(self):
        with open(self.path, "wb"):
            pass
        with open(self.path, "rb") as file:   # every write fails
            writer = RunWriter(file, self.state_path)
            for number in range(2):
                writer.write([b"records"])
                writer.commit({"length": 7}, [], number)
                with self.assertRaises(OSError):
                    writer.finished(wait=True)
            writer.close()
        self.assertFalse(os.path.exists(self.state_path))

    def test_a_commit_answers_only_after_its_state_is_renamed_and_the_folder_synced(self):
        # A rename is safe from a power loss only once its folder is synced:
        # the order of the calls that make a commit safe, as the file system
        # sees them.
        calls = []
        real_fsync, real_replace = os.fsync, os.replace

        def fsync(fd):
            calls.append("fsync folder" if stat.S_ISDIR(os.fstat(fd).st_mode) else "fsync file")
            real_fsync(fd)

        def replace(source, target):
            calls.append("rename state" if target == self.state_path else "rename other")
            real_replace(source, target)

        with open(self.path, "w+b") as file, mock.patch("os.fsync", fsync), mock.patch("os.replace", replace):
            writer = RunWriter(file, self.state_path)
            writer.write([b"records"])
            writer.commit({"length": 7}, [], "safe")
            self.assertEqual(writer.finished(wait=True), "safe")
            writer.close()
        expected = ["fsync file", "fsync file", "rename state"] + (["fsync folder"] if os.name != "nt" else [])
        self.assertEqual(calls, expected)


if __name__ == "__main__":
    unittest.main()
