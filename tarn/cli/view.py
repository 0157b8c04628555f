"""tarn view: a live device, a recording or a file (.ply points, .npy array,
image) in the Rerun viewer: the point cloud coloured by the image, the
image, depth and confidence. --save writes the viewer's .rrd file (open it
later with `rerun FILE.rrd`) or a PNG of the image, depth and confidence,
without a display."""
import argparse
import os
from typing import Any

from ._common import USAGE, CliError, need


def add(commands: Any) -> None:
    parser = commands.add_parser("view", help="show a device, recording or file", description=__doc__.replace("\n", " "))
    parser.add_argument("source", nargs="?", metavar="FOLDER|FILE",
                        help="a recording's folder or a file; none: a live device")
    parser.add_argument("--serial", help="the live device (default: the first offering the mode)")
    parser.add_argument("--x2", action="store_true", help="a live device in dual-camera mode")
    parser.add_argument("--frames", type=int, default=1, help="live captures to show (default 1)")
    parser.add_argument("--save", metavar="OUT.rrd|OUT.png", help="write a file instead of opening the viewer")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from . import _viewer as viewer
    if arguments.save and not arguments.save.endswith((".rrd", ".png")):
        raise CliError("%s: --save writes a .rrd or a .png file" % arguments.save, USAGE)
    if arguments.frames < 1:
        raise CliError("--frames must be at least 1", USAGE)
    if not (arguments.save or "").endswith(".png"):
        need("rerun", "view")
    views = viewer.collect(arguments.source, arguments.serial, arguments.x2, arguments.frames)
    if arguments.save:
        viewer.save(views, arguments.save)
        print("wrote %s (%d view%s)" % (arguments.save, len(views), "" if len(views) == 1 else "s"))
    else:
        viewer.show(views)
    return 0
