"""A dual-camera (X2) capture with its correspondence map and per-camera images.

Opens the first device offering dual-camera mode, captures, and saves into
the directory given (default out/): the correspondence map as
correspondence.npy (float64, height x width x 2: for each left pixel the
right camera's pixel, -1 where none), each camera's image (left.png,
right.png, and extra.png on devices with an extra camera), and the point
map coloured by the left image as x2_capture.ply.

Needs only PyTarn and numpy.

    python examples/x2_capture.py [output-directory]
"""
import os

import numpy as np

import PyTarn
from _common import captured_image, captured_point_map, check, find_device, library, open_camera, output_directory

CAMERAS = {"left": PyTarn.CameraID_Left, "right": PyTarn.CameraID_Right, "extra": PyTarn.CameraID_Extra}


def main(output):
    with library():
        device = find_device(lambda info: info.support_x2, "offering dual-camera (X2) mode", '"x2": true')
        has_extra = device.GetDeviceInfo()[1].support_extra
        with open_camera(PyTarn.X2, device) as camera:
            check(camera.Capture(PyTarn.X2_CaptureOptions()), "Capture")

            # The camera's own map, valid until its next capture: copy what is kept.
            correspond_map = camera.GetCorrespondMap()
            check(correspond_map.IsValid(), "GetCorrespondMap")
            correspondence = np.array(correspond_map)
            matched = (correspondence >= 0).all(axis=2)
            disparity = np.arange(correspondence.shape[1]) - correspondence[..., 0]
            print("correspondence %d x %d: %.0f%% of left pixels matched, disparity %.1f..%.1f px" % (
                correspondence.shape[1], correspondence.shape[0], 100 * matched.mean(),
                disparity[matched].min(), disparity[matched].max()))
            np.save(os.path.join(output, "correspondence.npy"), correspondence)

            for name, camera_id in CAMERAS.items():
                if name == "extra" and not has_extra:
                    continue
                with captured_image(camera, camera_id) as image:
                    path = os.path.join(output, name + ".png")
                    check(image.SaveImage(path), "saving " + path)

            with captured_point_map(camera) as point_map, captured_image(camera, PyTarn.CameraID_Left) as left:
                path = os.path.join(output, "x2_capture.ply")
                check(point_map.SaveWithImage(path, left), "saving " + path)
        print("saved correspondence.npy, the camera images and x2_capture.ply in", output)


if __name__ == "__main__":
    main(output_directory())
