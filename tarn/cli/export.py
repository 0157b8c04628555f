"""tarn export: a recording as ROS 2 messages in an MCAP file (point clouds,
images, depth, confidence, camera info and the cameras' poses; tarn.ros2
lists the topics), which RViz, Foxglove and the rosbag tools open."""
import argparse
import os
from typing import Any

from ._common import BAD_FILE, CliError, need, replayed


def add(commands: Any) -> None:
    parser = commands.add_parser("export", help="a recording to an MCAP file of ROS 2 messages",
                                 description=__doc__.replace("\n", " "))
    parser.add_argument("folder", metavar="FOLDER", help="the recording")
    parser.add_argument("output", metavar="OUT.mcap")
    parser.add_argument("--compression", choices=("none", "lz4", "zstd"), default="none",
                        help="chunk compression (default none: fastest; zstd: smallest)")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    need("mcap", "ros2")
    from .. import TarnError
    from ..ros2 import BagWriter
    if not arguments.output.endswith(".mcap"):
        raise CliError("%s: the output's name must end in .mcap" % arguments.output, 2)
    with replayed(arguments.folder) as (camera, settings, count):
        try:
            with BagWriter(arguments.output, arguments.compression) as bag:
                for index in range(count):
                    try:
                        frame = camera.capture(settings)
                    except TarnError as error:
                        raise CliError("frame %d: %s" % (index, error), BAD_FILE) from None
                    with frame:
                        bag.write_frame(frame, camera)
        except OSError as error:
            raise CliError("%s: %s" % (error.filename or arguments.output, error.strerror or error), BAD_FILE) \
                from None
    print("exported %d frames of %s into %s (%.1f MB)" % (count, arguments.folder, arguments.output,
                                                         os.path.getsize(arguments.output) / 1e6))
    return 0
