"""Tests of what the export does when it cannot finish (a full file system,
a file-size limit, a folder holding an earlier export), of its command line
and the acqdata entry point, of the one-line report of a missing numpy or
h5py, and of pip installing the package into a virtual environment."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

from acqdata.bulk import event_dtype
from fixtures import SOURCE, data_path, digitizer, event, scratch, write

PACKAGE = os.path.join(SOURCE, "python")


def export(*arguments, limit=None, python=sys.executable, env=None):
    """Runs python -m acqdata.export in a child; limit is a file-size limit
    in bytes."""
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([python, "-m", "acqdata.export", *arguments], capture_output=True, text=True,
                          preexec_fn=limited if limit else None, env=env)


def large_file(folder):
    """A data file whose export takes about 1.6 MB."""
    rng = np.random.default_rng(1)
    return write(os.path.join(folder, "large.dat"), digitizer(),
                 *[event(rng.integers(0, 65536, 1024), eventid=i, channel=i % 4) for i in range(800)])


def small_tmpfs(test, size):
    """A tmpfs of size bytes, unmounted after the test; skips the test where
    mounting is not allowed."""
    folder = tempfile.mkdtemp(prefix="acqdata-full-")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                            capture_output=True)
    if result.returncode != 0:
        os.rmdir(folder)
        test.skipTest("mounting a tmpfs is not allowed here")
    test.addCleanup(os.rmdir, folder)
    test.addCleanup(subprocess.run, ["umount", folder], check=True)
    return folder


class FailureTest(unittest.TestCase):
    def assert_failed_cleanly(self, result, folder, leftovers=()):
        """Exit 1, one line on standard error, no traceback, nothing but
        leftovers in folder."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("acqdata.export: "), result.stderr)
        self.assertEqual(sorted(os.listdir(folder)), sorted(leftovers))

    def test_a_full_file_system(self):
        source = large_file(scratch("full-"))
        full = small_tmpfs(self, 256 * 1024)
        for options, name in (([], "out.h5"), (["--csv"], "out")):
            with self.subTest(options=options):
                result = export(*options, source, os.path.join(full, name))
                self.assert_failed_cleanly(result, full)
                self.assertIn("No space left on device", result.stderr)

    def test_a_file_size_limit(self):
        folder = scratch("limit-")
        source = large_file(folder)
        for options, name in (([], "out.h5"), (["--csv"], "out")):
            with self.subTest(options=options):
                result = export(*options, source, os.path.join(folder, name), limit=200 * 1024)
                self.assert_failed_cleanly(result, folder, ["large.dat"])
                self.assertIn("File too large", result.stderr)

    def test_an_interrupted_export_leaves_nothing(self):
        folder = scratch("interrupt-")
        events = np.zeros(20000, event_dtype(1024))
        events["type"], events["numsamples"], events["channel"] = 3, 1024, np.arange(20000) % 8
        source = os.path.join(folder, "big.dat")
        events.tofile(source)
        child = subprocess.Popen([sys.executable, "-m", "acqdata.export", source, os.path.join(folder, "out.h5")],
                                 stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while len(os.listdir(folder)) == 1 and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        child.send_signal(signal.SIGINT)
        _, stderr = child.communicate()
        if child.returncode == 0:
            self.skipTest("the export ended before it could be interrupted")
        self.assert_failed_cleanly(subprocess.CompletedProcess([], child.returncode, "", stderr), folder,
                                   ["big.dat"])
        self.assertIn("interrupted", stderr)

    def test_a_failed_export_leaves_an_earlier_hdf5_file_as_it_was(self):
        folder = scratch("keep-")
        source = large_file(folder)
        out = write(os.path.join(folder, "out.h5"), b"an earlier export")
        result = export(source, out, limit=200 * 1024)
        self.assert_failed_cleanly(result, folder, ["large.dat", "out.h5"])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"an earlier export")
        # Without the limit it is replaced.
        self.assertEqual(export(source, out).returncode, 0)
        self.assertGreater(os.path.getsize(out), 1024 * 1024)

    def test_csv_goes_only_into_a_new_or_empty_folder(self):
        folder = scratch("csv-")
        source = data_path("lengths.dat")
        out = os.path.join(folder, "out")
        os.mkdir(out)
        self.assertEqual(export("--csv", source, out).returncode, 0)
        self.assertEqual(sorted(os.listdir(out)), ["digitizer1_channel2.csv", "digitizer1_channel3.csv"])
        # A folder holding an earlier export, or another file, is refused untouched.
        other = write(os.path.join(folder, "a file"), b"x")
        for target in (out, other):
            with self.subTest(target=target):
                before = sorted(os.listdir(out))
                result = export("--csv", source, target)
                self.assert_failed_cleanly(result, folder, ["out", "a file"])
                self.assertIn("exists and is not an empty folder", result.stderr)
                self.assertEqual(sorted(os.listdir(out)), before)

    def test_errors_of_the_paths_are_one_line(self):
        folder = scratch("paths-")
        cases = [([os.path.join(folder, "missing.dat"), os.path.join(folder, "o.h5")], "No such file or directory"),
                 ([data_path("lengths.dat"), os.path.join(folder, "no", "o.h5")], "No such file or directory"),
                 (["--csv", data_path("lengths.dat"), os.path.join(folder, "no", "o")], "No such file or directory")]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = export(*arguments)
                self.assert_failed_cleanly(result, folder)
                self.assertIn(message, result.stderr)


class CommandLineTest(unittest.TestCase):
    def test_help_describes_both_forms_and_the_exit_status(self):
        result = export("--help")
        self.assertEqual(result.returncode, 0)
        for words in ("--csv", "IN", "OUT", "HDF5", "volts_per_count", "zero_counts", "trigger_index",
                      "empty folder", "Exit status"):
            self.assertIn(words, result.stdout)

    def test_the_entry_point_exports_and_describes(self):
        folder = scratch("entry-")
        entry = [sys.executable, "-m", "acqdata"]
        result = subprocess.run(entry + ["info", data_path("desktop8.dat")], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("digitizer 0", result.stdout)
        self.assertIn("1000000000 Hz", result.stdout)
        out = os.path.join(folder, "out.h5")
        result = subprocess.run(entry + ["export", data_path("desktop8.dat"), out], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(os.path.exists(out))
        result = subprocess.run(entry + ["info", data_path("badtype.dat")], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [f"acqdata: {data_path('badtype.dat')}: "
                                                      "Invalid record type encountered during read"])

    def test_a_missing_module_is_one_line_saying_what_to_install(self):
        folder = scratch("missing-")
        blocker = os.path.join(folder, "blocked")
        os.mkdir(blocker)
        with open(os.path.join(blocker, "h5py.py"), "w") as f:
            f.write("raise ImportError('no h5py here')\n")
        out = os.path.join(folder, "o.h5")
        # -S: no site-packages, so no numpy; the blocker hides h5py.
        cases = [(["-S"], PACKAGE, "numpy", "python3-numpy"),
                 ([], os.pathsep.join([blocker, PACKAGE]), "h5py", "python3-h5py")]
        for flags, path, module, debian in cases:
            with self.subTest(module=module):
                result = subprocess.run([sys.executable, *flags, "-m", "acqdata.export",
                                         data_path("desktop8.dat"), out],
                                        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": path})
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(f"apt-get install {debian}", result.stderr)
                self.assertIn(f"pip install {module}", result.stderr)
                self.assertFalse(os.path.exists(out))


class PipInstallTest(unittest.TestCase):
    def test_pip_installs_the_package_and_its_command_into_a_venv(self):
        venv = os.path.join(scratch("venv-"), "env")
        made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv],
                              capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest(f"no venv here: {made.stderr.strip()}")
        python = os.path.join(venv, "bin", "python")
        # A copy of the package: pip builds in the folder it installs from.
        source = os.path.join(os.path.dirname(venv), "source")
        shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        # Offline: the build backend and numpy/h5py come from the system.
        result = subprocess.run([python, "-m", "pip", "install", "--no-deps", "--no-build-isolation",
                                 "--no-index", source], capture_output=True, text=True,
                                env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
        if result.returncode != 0 and "No module named pip" in result.stderr:
            self.skipTest("no pip in this Python")
        self.assertEqual(result.returncode, 0, result.stderr)
        command = os.path.join(venv, "bin", "acqdata")
        out = os.path.join(os.path.dirname(venv), "out.h5")
        result = subprocess.run([command, "export", data_path("desktop8.dat"), out], capture_output=True,
                                text=True, env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        shown = subprocess.run([python, "-c", "import acqdata.reader as r; print(r.__file__)"],
                               capture_output=True, text=True, cwd=os.path.dirname(venv),
                               env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
        self.assertTrue(shown.stdout.startswith(venv), shown.stdout + shown.stderr)


if __name__ == "__main__":
    unittest.main()
