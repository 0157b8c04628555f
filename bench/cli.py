"""The tarn command's recorder and exporter at 1280 x 1024 (the default mono
device): frames per second of `tarn record` in each form against the same
captures alone (tarn's camera.capture with its frame's arrays read), the
size a frame of each form, and MCAP export a frame against numpy writing
the same bytes. Interleaved rounds: the best and the spread."""
import os
import shutil

import numpy as np

import tarn
from tarn.recorder import FORMS, record
from tarn.ros2 import BagWriter, _arrays
from tarn_constants import DEFAULT_MONO

from .common import format_time, interleaved, ram_tempdir, report, verdict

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
    """A frame exported to MCAP, against numpy writing the same bytes (the
    messages' arrays, made beforehand, written with tofile), numpy making
    them from the frame and writing them, and the conversions alone."""
    with tarn.Library() as library, library.camera(DEFAULT_MONO) as camera:
        frame = camera.capture()
        points, image, depth, confidence = frame.points, frame.image, frame.depth, frame.confidence
        height, width = points.shape[:2]
        bag_path = os.path.join(directory, "out.mcap")
        plain_path = os.path.join(directory, "plain.bin")
        made = [np.frombuffer(_arrays.whole(_arrays.cloud(points, image)), np.float32), np.ascontiguousarray(image),
                np.frombuffer(_arrays.whole(_arrays.metres(depth)), np.float32),
                np.frombuffer(_arrays.whole(_arrays.float32(confidence)), np.float32)]

        def export():
            with BagWriter(bag_path) as bag:
                bag.write_frame(frame, camera)

        def numpy_writes():
            with open(plain_path, "wb") as out:
                for array in made:
                    array.tofile(out)

        def numpy_makes_and_writes():  # the plain numpy way: whole arrays, then written
            with open(plain_path, "wb") as out:
                cloud = np.empty((height, width, 4), np.float32)
                cloud[..., :3] = points * 1e-3
                cloud[..., :3][(points == 0).all(axis=2)] = np.nan
                cloud[..., 3].view(np.uint32)[...] = image.astype(np.uint32) * 0x010101
                cloud.tofile(out)
                np.ascontiguousarray(image).tofile(out)
                metres = depth.astype(np.float32) * np.float32(1e-3)
                metres[depth == 0] = np.nan
                metres.tofile(out)
                confidence.astype(np.float32).tofile(out)

        def conversions():  # the ROS units and layouts alone, a block at a time
            for blocks in (_arrays.cloud(points, image), _arrays.metres(depth), _arrays.float32(confidence)):
                for _ in blocks.blocks:
                    pass

        figures = interleaved([export, numpy_writes, numpy_makes_and_writes, conversions], repeat=REPEAT)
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
        (exported, written, made, converted), (bag_size, plain_size) = export_and_numpy(directory)
    captured, recorded = timed[0], dict(zip(FORMS, timed[1:]))
    print("\ntarn record, %d frames at 1280 x 1024: frames per second against plain captures "
          "(best of %d interleaved rounds; spread in brackets)" % (FRAMES, REPEAT))
    print("  %-10s %10s %10s %8s %12s" % ("form", "record fps", "capture fps", "ratio", "MB a frame"))
    for form in FORMS:
        ratio = captured.best / recorded[form].best
        goal = " goal >= 0.8x %s" % verdict(ratio >= 0.8) if form == "exact" else ""
        print("  %-10s %10.2f %10.2f %7.2fx %12.1f  (spread %.0f%% / %.0f%%)%s" % (
            form, FRAMES / recorded[form].best, FRAMES / captured.best, ratio, sizes[form] / 1e6,
            100 * recorded[form].spread, 100 * captured.spread, goal))
    print("  compact goal: <= 20 MB a frame: %s" % verdict(sizes["compact"] <= 20e6))
    report([("MCAP export of a frame", exported, written, 2.0),
            ("numpy making the bytes, then writing them", made, written, None),
            ("the export's conversions alone", converted, written, None)],
           "tarn export, a 1280 x 1024 frame (yardstick: numpy writing the same bytes)", value=format_time)
    print("  the frame's MCAP file: %.1f MB; numpy's bytes: %.1f MB" % (bag_size / 1e6, plain_size / 1e6))


if __name__ == "__main__":
    run()
