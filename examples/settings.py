"""Capture options saved to a settings file and loaded again, and kept with the device.

Sets the options a user tunes first (README, "Capture options to tune
first") on the first device offering single-camera (X1) mode, captures with
them, and then:
1. saves the camera's settings to settings.json (SaveSettingToFile, the
   library's own JSON), closes the camera, opens it afresh, loads the file
   (LoadSettingFromFile) and captures without options, so the loaded ones
   apply: the points keep to the same region and depth range, with normals;
2. stores the options with the device (SaveCaptureOptionParameters, kept
   across processes) and reads them back (LoadCaptureOptionParameters): the
   same values, field by field.
Writes settings.json and settings_check.json (what was compared) into the
directory given (default out/).

Needs only PyTarn and numpy.

    python examples/settings.py [output-directory]
"""
import json
import os
import sys

import numpy as np

import PyTarn
from _common import captured_point_map, check, find_x1_device, library, open_camera, output_directory, valid_points

# The options set below, compared after the round trips (roi separately: a record).
TUNED = ["exposure_time_3d", "gain_3d", "capture_mode", "hdr_exposure_times", "truncate_z_min", "truncate_z_max",
         "confidence_threshold", "use_auto_noise_removal", "noise_removal_distance", "noise_removal_point_number",
         "downsample_distance", "calc_normal"]


def tuned_options(camera):
    """The options a user tunes first, kept within the ranges the camera reports."""
    ok, size = camera.GetCameraResolution()
    check(ok, "GetCameraResolution")
    ok, low, high = camera.GetGainRange()
    check(ok, "GetGainRange")
    opts = PyTarn.X1_CaptureOptions()
    opts.capture_mode = PyTarn.CaptureMode_Normal  # the patterns projected: speed against robustness
    opts.exposure_time_3d = 15  # ms, ignored while HDR is on; GetExposureTimeRange gives the limits
    opts.gain_3d = min(max(2.0, low), high)  # dB: brighter, but noisier points
    # HDR: two exposures combined, for dark and bright parts of one scene.
    opts.hdr_exposure_times = 2
    check(opts.SetHDRExposureTimeContent(0, 8) and opts.SetHDRExposureTimeContent(1, 30), "SetHDRExposureTimeContent")
    # Points only in the central half of the image, aligned to the steps the camera takes.
    opts.roi = camera.AutoAdjustRoi(PyTarn.ROI(size.width // 4, size.height // 4, size.width // 2, size.height // 2))
    check(camera.CheckRoi(opts.roi), "CheckRoi")
    opts.truncate_z_min, opts.truncate_z_max = 500.0, 1200.0  # mm: only what lies in this depth range
    opts.confidence_threshold = 0.2  # 0..1: drop points measured from weak stripes
    # Noise removal drops clusters of fewer than noise_removal_point_number points, neighbours joined when
    # closer than noise_removal_distance mm; 0 (with the automatic setting) scales it with the pixel footprint,
    # which suits any resolution and distance.
    opts.use_auto_noise_removal, opts.noise_removal_distance, opts.noise_removal_point_number = True, 0.0, 50
    opts.downsample_distance = 0.0  # mm between kept points; 0 keeps every one
    opts.calc_normal = True
    return opts


def roi_fields(roi):
    return [roi.x, roi.y, roi.width, roi.height]


def differing(saved, loaded):
    """The names of the tuned fields whose values differ."""
    names = [name for name in TUNED if getattr(saved, name) != getattr(loaded, name)]
    names += ["roi"] if roi_fields(saved.roi) != roi_fields(loaded.roi) else []
    names += ["hdr_exposure_time_content"] if [saved.GetHDRExposureTimeContent(i) for i in range(3)] != [
        loaded.GetHDRExposureTimeContent(i) for i in range(3)] else []
    return names


def captured_summary(camera, roi):
    """Valid points, whether all lie in the ROI, their depth range, and whether the map has normals."""
    with captured_point_map(camera) as point_map:
        valid = valid_points(np.asarray(point_map))
        rows, columns = np.nonzero(valid)
        depths = np.asarray(point_map)[valid][:, 2]
        if not depths.size:
            sys.exit("the capture has no points: the options leave none (see README, Capture options to tune first)")
        inside = bool(((columns >= roi.x) & (columns < roi.x + roi.width) &
                       (rows >= roi.y) & (rows < roi.y + roi.height)).all())
        return {"valid_points": int(valid.sum()), "all_in_roi": inside,
                "depth_range_mm": [float(depths.min()), float(depths.max())],
                "normals": point_map.GetNormalDataPtr().IsValid()}


def main(output):
    settings_file = os.path.join(output, "settings.json")
    with library():
        device = find_x1_device()
        with open_camera(PyTarn.X1, device) as camera:
            opts = tuned_options(camera)
            check(camera.Capture(opts), "Capture")
            tuned = captured_summary(camera, opts.roi)
            check(camera.SaveSettingToFile(settings_file), "SaveSettingToFile")
            check(camera.SaveCaptureOptionParameters(opts), "SaveCaptureOptionParameters")

        with open_camera(PyTarn.X1, device) as camera:  # a fresh camera: the defaults until the file is loaded
            check(camera.LoadSettingFromFile(settings_file), "LoadSettingFromFile")
            check(camera.Capture(), "Capture")  # no options: the loaded ones
            loaded = captured_summary(camera, opts.roi)
            ok, stored = camera.LoadCaptureOptionParameters()
            check(ok, "LoadCaptureOptionParameters")

    print("tuned options:    %(valid_points)d points, all in the ROI: %(all_in_roi)s, normals: %(normals)s" % tuned)
    print("settings loaded:  %(valid_points)d points, all in the ROI: %(all_in_roi)s, normals: %(normals)s" % loaded)
    print("depth range %.1f..%.1f mm (truncated to %.0f..%.0f)" % (
        *loaded["depth_range_mm"], opts.truncate_z_min, opts.truncate_z_max))
    print("stored options read back; fields that differ: %s" % (differing(opts, stored) or "none"))
    path = os.path.join(output, "settings_check.json")
    with open(path, "w") as file:
        json.dump({"tuned": tuned, "loaded_from_file": loaded, "stored_fields_compared": TUNED + ["roi"],
                   "stored_fields_differing": differing(opts, stored)}, file, indent=2)
    print("saved %s and %s" % (settings_file, path))


if __name__ == "__main__":
    main(output_directory())
