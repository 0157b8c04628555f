"""The tarn command: devices, captures, recordings, ROS 2 files and a viewer.

    tarn devices                       the connected devices
    tarn capture [--serial S] OUT...   one frame to .ply, .png, .npy, .npz files
    tarn record --serial S --frames N FOLDER   frames to a recording
    tarn info FOLDER                   what a recording holds
    tarn export FOLDER OUT.mcap        a recording as ROS 2 messages in MCAP
    tarn view [FOLDER | FILE | --serial S] [--save OUT.rrd|OUT.png]

Each subcommand has --help. Failures print one line naming the fault (and
the file, for files) and exit with the codes of tarn.cli._common.
"""
import argparse
import sys
from typing import List, Optional

from . import capture, devices, export, info, record, view
from ._common import INTERRUPTED, CliError

SUBCOMMANDS = (devices, capture, record, info, export, view)


def parser() -> argparse.ArgumentParser:
    made = argparse.ArgumentParser(prog="tarn", description=__doc__.split("\n\n")[0],
                                   epilog="exit codes: 0 done, 1 the device or library failed, 2 a wrong command "
                                          "line, 3 a file that cannot be read or written, 4 an optional package "
                                          "missing, 130 interrupted")
    commands = made.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True
    for module in SUBCOMMANDS:
        module.add(commands)
    return made


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line `argv` (default sys.argv[1:]); returns the exit code."""
    from ..errors import TarnError
    arguments = parser().parse_args(argv)
    try:
        code: int = arguments.run(arguments)
        return code
    except CliError as error:
        print("tarn %s: %s" % (arguments.command, error), file=sys.stderr)
        return error.code
    except TarnError as error:
        print("tarn %s: %s" % (arguments.command, error), file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("\ntarn %s: interrupted" % arguments.command, file=sys.stderr)
        return INTERRUPTED
