"""tarn capture: one frame of a device to files, each written as its suffix
says (.ply points, .png image, .npy an array, .npz every array; see
tarn.Frame.save)."""
import argparse
import os
from typing import Any

from ._common import BAD_FILE, CliError


def add(commands: Any) -> None:
    parser = commands.add_parser("capture", help="capture one frame to files",
                                 description=__doc__.replace("\n", " "))
    parser.add_argument("--serial", help="the device's serial number (default: the first device offering the mode)")
    parser.add_argument("--x2", action="store_true", help="dual-camera mode (default: single-camera, X1)")
    parser.add_argument("--normals", action="store_true", help="estimate normals too")
    parser.add_argument("outputs", nargs="+", metavar="OUT", help="files to write: .ply, .png, .npy, .npz, ...")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from .. import Library, X1Settings, X2Settings
    from ..frame import SAVE_FORMATS
    for path in arguments.outputs:
        suffix = os.path.splitext(path)[1].lower()
        if suffix not in SAVE_FORMATS:
            raise CliError("%s: cannot write a %s file; known: %s" % (path, suffix or "suffix-less",
                                                                      " ".join(sorted(SAVE_FORMATS))), 2)
    settings = (X2Settings if arguments.x2 else X1Settings)(calc_normal=arguments.normals)
    with Library() as library, library.camera(arguments.serial, mode="x2" if arguments.x2 else "x1") as camera:
        with camera.capture(settings) as frame:
            for path in arguments.outputs:
                try:
                    frame.save(path)
                except OSError as error:
                    raise CliError("%s: %s" % (path, error.strerror or error), BAD_FILE) from None
                print("wrote %s" % path)
    return 0
