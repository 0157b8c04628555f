"""tarn record: frames of a device to a recording that a replay device
serves (user guide: Recordings and replay devices), with a progress bar and
each frame's metadata in the manifest."""
import argparse
import os
import sys
from typing import Any, Optional

from ._common import BAD_FILE, INTERRUPTED, USAGE, CliError, need


def add(commands: Any) -> None:
    parser = commands.add_parser(
        "record", help="record frames of a device to a folder",
        description=__doc__.replace("\n", " "),
        epilog="forms: exact (default) keeps every array bit for bit (about 53 MB a 1280 x 1024 X1 frame); lean "
               "leaves out depth.npy, which a replay derives from the points bit for bit (about 43 MB); compact "
               "stores float32 points and uint16 confidence without depth (about 19 MB), points within float32's "
               "rounding. Ctrl-C keeps the frames captured so far as a recording of that many frames.")
    parser.add_argument("--serial", help="the device's serial number (default: the first device offering the mode)")
    parser.add_argument("--frames", type=int, default=10, help="how many captures (default 10)")
    parser.add_argument("--x2", action="store_true", help="dual-camera mode (default: single-camera, X1)")
    parser.add_argument("--normals", action="store_true", help="estimate normals too")
    parser.add_argument("--form", choices=("exact", "lean", "compact"), default="exact",
                        help="what to store: exact (default), lean or compact (below)")
    parser.add_argument("--mcap", metavar="OUT.mcap", help="also write the frames as ROS 2 messages to this MCAP file")
    parser.add_argument("--truth", action="store_true",
                        help="on the simulated library, a virtual device's ground truth beside each frame "
                             "(truth_depth.npy, truth_ids.npy, truth_unlit.npy, truth_poses.json)")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    parser.add_argument("folder", metavar="FOLDER")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from ..recorder import RecordingRefused, progress_bar, record
    if arguments.frames < 1:
        raise CliError("--frames must be at least 1", USAGE)
    bag: Optional[Any] = None
    on_frame = None
    if arguments.mcap:
        need("mcap", "ros2")
        from ..ros2 import BagWriter
        bag = BagWriter(arguments.mcap)
        on_frame = bag.write_frame
    try:
        made = record(arguments.serial, arguments.frames, arguments.folder, x2=arguments.x2,
                      normals=arguments.normals, form=arguments.form,
                      progress=None if arguments.quiet else progress_bar(), on_frame=on_frame,
                      truth=arguments.truth)
        if bag is not None:
            bag.close()
    except RecordingRefused as refused:
        raise CliError(str(refused), USAGE) from None
    except OSError as error:
        raise CliError("%s: %s" % (error.filename or arguments.folder, error.strerror or error), BAD_FILE) from None
    finally:
        if bag is not None:
            bag.discard()  # nothing once closed; else no half-written bag is left
    print("%srecorded %d of %d frames of %s (%d x %d, %s, %s form, %.1f MB a frame) into %s%s" % (
        "\n" if made.interrupted else "", made.frames, made.asked, made.serial, made.width, made.height, made.mode,
        arguments.form, made.bytes_per_frame / 1e6, arguments.folder,
        " and " + arguments.mcap if arguments.mcap else ""))
    if made.interrupted:
        print("tarn record: interrupted; the %d frames captured are kept as a recording" % made.frames,
              file=sys.stderr)
        return INTERRUPTED
    return 0
