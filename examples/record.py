"""Records captures of a device into a folder that a replay device serves.

    python examples/record.py [--serial SERIAL] [--frames N] [--x2] [--normals] [FOLDER]

Captures N frames (default 10) from the device with that serial number (by
default the first device found) into FOLDER (default out/recording), in
single-camera (X1, the default) or dual-camera (--x2) mode, with the default
capture options (--normals adds normals), and writes FOLDER/recording.json,
the manifest, beside one folder a frame: points.ply (binary PLY of doubles,
with normals when captured), image.png (X2: also right.png, and extra.png on
devices with an extra camera), depth.npy and confidence.npy (float64), and
for X2 correspondence.npy. The manifest holds the device's description, each
camera's intrinsics and extrinsics, the capture options, and each capture's
time, sequence number, timestamp, duration and temperatures (user guide:
Recordings). On the simulated library a virtual device's frames also get
their ground truth beside them (truth_depth.npy, truth_ids.npy,
truth_unlit.npy and truth_poses.json; see tarn.recorder.write_truth), so the
recording is a labelled data set.

A recording already in FOLDER is replaced whole or not at all: the new one is
written into a hidden folder beside it and takes its place only once
complete, so a recorder that fails or is killed midway leaves the earlier
recording as it was. FOLDER must be new, empty, or hold a recording alone
(its manifest and frame folders); anything else in it is not touched, and
the recorder stops before capturing.

The same recorder as `tarn record` (tarn.recorder), which adds a progress
bar, the lean and compact forms and MCAP.
"""
import argparse
import os
import sys

from tarn import TarnError
from tarn.recorder import RecordingRefused, record


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--serial", help="the device's serial number (default: the first device found)")
    parser.add_argument("--frames", type=int, default=10, help="how many captures (default 10)")
    parser.add_argument("--x2", action="store_true", help="dual-camera mode (default: single-camera, X1)")
    parser.add_argument("--normals", action="store_true", help="capture normals too")
    parser.add_argument("folder", nargs="?", default=os.path.join("out", "recording"))
    args = parser.parse_args()
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    try:
        made = record(args.serial, args.frames, args.folder, x2=args.x2, normals=args.normals)
    except RecordingRefused as refused:
        parser.error(str(refused))
    except TarnError as error:  # the library's reason, naming the operation
        sys.exit(str(error))
    print("recorded %d frames of %s (%d x %d, %s) into %s" % (made.frames, made.serial, made.width, made.height,
                                                           made.mode, args.folder))


if __name__ == "__main__":
    main()
