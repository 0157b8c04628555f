"""A dual-camera (X2) capture with its correspondence map and per-camera images.

Opens the first device offering dual-camera mode, captures, and saves into
the directory given (default out/): the correspondence map as
correspondence.npy (float64, height x width x 2: for each left pixel the
right camera's pixel, -1 where none), each camera's image (left.png,
right.png, and extra.png on devices with an extra camera), and the point
map coloured by the left image as x2_capture.ply.

Needs only PyTarn (with its tarn package) and numpy.

    python examples/x2_capture.py [output-directory]
"""
import os

import numpy as np

import tarn
from _common import find_device, run


def main(output):
    with tarn.Library() as library, library.camera(find_device(library, "x2"), mode="x2") as camera:
        with camera.capture() as frame:
            # The frame's own copy: the camera's map holds only its latest capture.
            correspondence = frame.correspondence
            assert correspondence is not None  # an X2 frame has one
            matched = (correspondence >= 0).all(axis=2)
            disparity = np.arange(correspondence.shape[1]) - correspondence[..., 0]
            print("correspondence %d x %d: %.0f%% of left pixels matched, disparity %.1f..%.1f px" % (
                correspondence.shape[1], correspondence.shape[0], 100 * matched.mean(),
                disparity[matched].min(), disparity[matched].max()))
            frame.save(os.path.join(output, "correspondence.npy"), "correspondence")
            for name in ("left", "right", "extra"):
                image = frame.camera_image(name)  # None for a camera the device does not have
                if image is not None:
                    image.save(os.path.join(output, name + ".png"))
            frame.save(os.path.join(output, "x2_capture.ply"))  # coloured by the left image
        print("saved correspondence.npy, the camera images and x2_capture.ply in", output)


if __name__ == "__main__":
    run(main)
