"""Tests of the collector's run writer: batches reach the file in order, a
commit answers only once what was written before it and its state are in
place, and a failed write makes that commit and every later one fail."""

import json
import os
import tempfile
import unittest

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


if __name__ == "__main__":
    unittest.main()
