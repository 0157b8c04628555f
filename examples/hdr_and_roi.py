"""HDR exposures and a region of interest on a single-camera (X1) capture.

Aligns a wanted region to the steps the camera allows (AutoAdjustRoi, then
CheckRoi, through the PyTarn camera: camera.raw), asks the camera for HDR
exposures suiting that region, adds a longer exposure by hand for dark
parts, captures with both, and saves hdr_roi.ply and hdr_roi.png into the
directory given (default out/). Only pixels inside the region get points.

Needs only PyTarn (with its tarn package) and numpy.

    python examples/hdr_and_roi.py [output-directory]
"""
import os

import tarn
from _common import find_device, run, valid_points


def main(output):
    with tarn.Library() as library, library.camera(find_device(library, "x1")) as camera:
        width, height = camera.resolution
        # The central half of the image, deliberately off the camera's steps.
        wanted = tarn.Roi(width // 4 + 3, height // 4 + 1, width // 2 - 5, height // 2 - 3)
        roi = tarn.Roi.from_raw(camera.raw.AutoAdjustRoi(wanted.to_raw()))
        tarn.check(roi.width > 0 and camera.raw.CheckRoi(roi.to_raw()), "AutoAdjustRoi")  # raw calls, tarn's errors
        print("region wanted %s, adjusted %s" % (wanted, roi))

        settings = camera.auto_settings(roi=roi, hdr=True)
        ok, _, longest = camera.raw.GetExposureTimeRange()
        tarn.check(ok, "GetExposureTimeRange")
        count = settings.hdr_exposure_times
        if count < 3:  # one more exposure, twice the longest, for dark parts
            exposures, gains = list(settings.hdr_exposure_time_content), list(settings.hdr_gain_content)
            exposures[count], gains[count] = min(2 * exposures[count - 1], longest), gains[count - 1]
            settings = settings.replace(hdr_exposure_times=count + 1, hdr_exposure_time_content=exposures,
                                        hdr_gain_content=gains)
        print("HDR exposures:", settings.hdr_exposure_time_content[:settings.hdr_exposure_times])

        with camera.capture(settings.replace(roi=roi)) as frame:
            valid = valid_points(frame.points)
            inside = valid[roi.y:roi.y + roi.height, roi.x:roi.x + roi.width].sum()
            print("%d points inside the region, %d outside" % (inside, valid.sum() - inside))
            for name in ("hdr_roi.ply", "hdr_roi.png"):
                frame.save(os.path.join(output, name))
            print("saved hdr_roi.ply and hdr_roi.png in", output)


if __name__ == "__main__":
    run(main)
