"""The third-party modules acqdata needs, imported so that a missing one
fails with one line saying what to install (Debian package and pip)."""

import importlib

_PACKAGES = {"numpy": ("python3-numpy", "numpy"), "h5py": ("python3-h5py", "h5py")}


class MissingDependency(ImportError):
    """A module acqdata needs is not installed in this Python."""


def need(name):
    """The module name, or MissingDependency naming what to install."""
    try:
        return importlib.import_module(name)
    except ImportError as failure:
        debian, pip = _PACKAGES[name]
        raise MissingDependency(
            f"acqdata needs the Python module {name}, which {_executable()} cannot import: install it "
            f"with 'apt-get install {debian}' for Debian's python3, or '{_executable()} -m pip install "
            f"{pip}' for this Python") from failure


def _executable():
    import sys
    return sys.executable or "python3"
