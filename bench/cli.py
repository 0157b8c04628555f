"""The tarn command's recorder and exporter at 1280 x 1024 (the default mono
device): frames per second of `tarn record` in each form against the same
captures alone (tarn's camera.capture with its frame's arrays read), the
size a frame of each form, and MCAP export a frame against numpy writing
the same bytes. Interleaved rounds: minimum and spread."""
import os
import shutil

import numpy as np

import tarn
from tarn.recorder import FORMS, record
from tarn.ros2 import BagWriter, cloud_bytes
from tarn_constants import DEFAULT_MONO

from .common import format_time, interleaved, ram_tempdir, report

FRAMES = 4
REPEAT = 5


def plain_captures():
    """FRAMES captures with their arrays read, as a recorder reads them."""
    with tarn.Library() as library, library.camera(DEFAULT_MONO) as camera:
        for _ in range(FRAMES):
            with camera.capture(tarn.X1Settings()) as frame:
                frame.points, frame.image, frame.depth, frame.confidence


def recorder(folder, form):
    def run():
        record(DEFAULT_MONO, FRAMES, folder, form=form, truth=False)  # as tarn record, without --truth
    return run


def frame_size(folder):
    stems = [name for name in os.listdir(folder) if name.isdigit()]
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder)
               for name in names) / len(stems)


def export_and_numpy(directory):
    """A replayed frame exported to MCAP, against numpy writing the same
    bytes (the cloud, images and maps as float32 tofile)."""
    with tarn.Library() as library, library.camera(DEFAULT_MONO) as camera:
        frame = camera.capture()
        frame.points, frame.depth, frame.confidence, frame.image
        bag_path = os.path.join(directory, "out.mcap")
        plain_path = os.path.join(directory, "plain.bin")

        def export():
            with BagWriter(bag_path) as bag:
                bag.write_frame(frame, camera)

        def numpy_bytes():
            with open(plain_path, "wb") as out:
                np.empty((1024, 1280, 4), np.float32).tofile(out)  # the cloud: x y z rgb
                np.ascontiguousarray(frame.image).tofile(out)
                frame.depth.astype(np.float32).tofile(out)
                frame.confidence.astype(np.float32).tofile(out)

        def conversion():  # the ROS conventions alone: metres in float32, NaN, packed rgb
            cloud_bytes(frame.points, frame.image)

        figures = interleaved([export, numpy_bytes, conversion], repeat=5)
        sizes = os.path.getsize(bag_path), os.path.getsize(plain_path)
        frame.close()
    return figures, sizes


def run():
    with ram_tempdir() as directory:
        folders = {form: os.path.join(directory, form) for form in FORMS}
        timed = interleaved([plain_captures] + [recorder(folders[form], form) for form in FORMS], repeat=REPEAT)
        sizes = {form: frame_size(folders[form]) for form in FORMS}
        for folder in folders.values():
            shutil.rmtree(folder)
        figures, (bag_size, plain_size) = export_and_numpy(directory)
    (exported, spread_e), (plain, spread_p), (converted, spread_v) = figures
    (captured, spread_c), recorded = timed[0], dict(zip(FORMS, timed[1:]))
    print("\ntarn record, %d frames at 1280 x 1024: frames per second against plain captures "
          "(min of %d interleaved rounds; spread in brackets)" % (FRAMES, REPEAT))
    print("  %-10s %10s %10s %8s %12s" % ("form", "record fps", "capture fps", "ratio", "MB a frame"))
    for form in FORMS:
        seconds, spread = recorded[form]
        ratio = captured / seconds
        goal = " goal >= 0.8x %s" % ("ok" if ratio >= 0.8 else "MISSED") if form == "exact" else ""
        print("  %-10s %10.2f %10.2f %7.2fx %12.1f  (spread %.0f%% / %.0f%%)%s" % (
            form, FRAMES / seconds, FRAMES / captured, ratio, sizes[form] / 1e6, 100 * spread, 100 * spread_c, goal))
    print("  compact goal: <= 20 MB a frame: %s" % ("ok" if sizes["compact"] <= 20e6 else "MISSED"))
    report([("MCAP export of a frame (spread %.0f%% / %.0f%%)" % (100 * spread_e, 100 * spread_p), exported, plain,
             2.0),
            ("of which the point cloud's conversion (spread %.0f%%)" % (100 * spread_v), converted, plain, None)],
           "tarn export, a 1280 x 1024 frame (yardstick: numpy writing the same bytes)", value=format_time)
    print("  the frame's MCAP file: %.1f MB; numpy's bytes: %.1f MB" % (bag_size / 1e6, plain_size / 1e6))


if __name__ == "__main__":
    run()
