"""The acqdata command: a short look at a data file, and its export.

    acqdata info FILE
    acqdata export [--csv] IN OUT

Exit status 0 done, 1 on any failure, with one line on standard error."""

import argparse
import sys

from . import export
from ._deps import MissingDependency

PROGRAM = "acqdata"


def _units(digitizer):
    hz, low, high = digitizer["hz"], digitizer["vlow"], digitizer["vhigh"]
    rate = f"{hz} Hz ({1e9 / hz:g} ns a sample)" if hz > 0 else "sampling frequency unknown (hz 0)"
    span = f"{low} mV to {high} mV" if high != low else "input range unknown"
    return f"{digitizer['bits']} bits, {rate}, {span}"


def info(path, out=sys.stdout):
    """Prints what a data file holds: its digitizers, settings and channels;
    where the file stops following the format, that as well, on standard
    error, and answers 1."""
    from .bulk import load
    run = load(path, strict=False)
    for ident, digitizer in run.digitizers.items():
        print(f"digitizer {ident}: family {digitizer['family']}, serial {digitizer['serial']}, "
              f"{digitizer['channels']} channels, {_units(digitizer)}", file=out)
    for ident, settings in run.settings.items():
        print(f"settings {ident} of digitizer {settings['digitizerid']}: window {settings['windowsize']}, "
              f"posttrigger {settings['posttrigger']} %, channel mask {settings['channelmask']:#x}", file=out)
    for (digitizer, number), channel in run.channels.items():
        lengths = sorted(set(channel.numsamples.tolist()))
        shown = f"{lengths[0]}" if len(lengths) == 1 else f"{lengths[0]} to {lengths[-1]}"
        shifts = sorted(set(channel.shift.tolist()))
        print(f"digitizer {digitizer} channel {number}: {len(channel)} events of {shown} samples, "
              f"shift {' '.join(map(str, shifts))}", file=out)
    if run.error:
        print(f"{PROGRAM}: {path}: {run.error}", file=sys.stderr)
        return 1
    return 0


def parser():
    result = argparse.ArgumentParser(prog=PROGRAM, description="Look at and export acqbridge data files.")
    commands = result.add_subparsers(dest="command", required=True, metavar="command")
    shown = commands.add_parser("info", help="list the digitizers, settings and channels of a data file")
    shown.add_argument("file", metavar="FILE", help="the data file")
    export.parser(parent=commands)
    return result


def main(argv=None):
    args = parser().parse_args(argv)
    if args.command == "export":
        return export.run(args, PROGRAM)
    try:
        return info(args.file)
    except MissingDependency as failure:
        print(f"{PROGRAM}: {failure}", file=sys.stderr)
    except Exception as failure:
        message = failure.strerror if isinstance(failure, OSError) and failure.strerror else failure
        print(f"{PROGRAM}: {args.file}: {' '.join(str(message).split())}", file=sys.stderr)
    return 1
