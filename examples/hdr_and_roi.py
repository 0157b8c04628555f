"""HDR exposures and a region of interest on a single-camera (X1) capture.

Aligns a wanted region to the steps the camera allows (AutoAdjustRoi, then
CheckRoi), asks the camera for HDR exposures suiting that region, adds a
longer exposure by hand for dark parts, captures with both, and saves
hdr_roi.ply and hdr_roi.png into the directory given (default out/). Only
pixels inside the region get points.

Needs only PyTarn and numpy.

    python examples/hdr_and_roi.py [output-directory]
"""
import numpy as np

import PyTarn
from _common import (captured_image, captured_point_map, check, find_x1_device, library, open_camera,
                     output_directory, save_coloured_capture, valid_points)


def main(output):
    with library(), open_camera(PyTarn.X1, find_x1_device()) as camera:
        ok, size = camera.GetCameraResolution()
        check(ok, "GetCameraResolution")
        # The central half of the image, deliberately off the camera's steps.
        wanted = PyTarn.ROI(size.width // 4 + 3, size.height // 4 + 1, size.width // 2 - 5, size.height // 2 - 3)
        roi = camera.AutoAdjustRoi(wanted)
        check(roi.width > 0 and camera.CheckRoi(roi), "AutoAdjustRoi")
        print("region wanted x %d y %d %d x %d, adjusted x %d y %d %d x %d" % (
            wanted.x, wanted.y, wanted.width, wanted.height, roi.x, roi.y, roi.width, roi.height))

        ok, opts = camera.GetAutoHdrCaptureSetting(PyTarn.X1_CaptureOptions(), roi)
        check(ok, "GetAutoHdrCaptureSetting")
        ok, _, longest = camera.GetExposureTimeRange()
        check(ok, "GetExposureTimeRange")
        if opts.hdr_exposure_times < 3:
            last, extra = opts.hdr_exposure_times - 1, opts.hdr_exposure_times
            check(opts.SetHDRExposureTimeContent(extra, min(2 * opts.GetHDRExposureTimeContent(last), longest)) and
                  opts.SetHDRGainContent(extra, opts.GetHDRGainContent(last)), "setting an HDR exposure")
            opts.hdr_exposure_times += 1
        print("HDR exposures:", [opts.GetHDRExposureTimeContent(i) for i in range(opts.hdr_exposure_times)])
        opts.roi = roi
        check(camera.Capture(opts), "Capture")

        with captured_point_map(camera) as point_map, captured_image(camera) as image:
            valid = valid_points(np.asarray(point_map))
            inside = valid[roi.y:roi.y + roi.height, roi.x:roi.x + roi.width].sum()
            print("%d points inside the region, %d outside" % (inside, valid.sum() - inside))
            save_coloured_capture(point_map, image, output, "hdr_roi")


if __name__ == "__main__":
    main(output_directory())
