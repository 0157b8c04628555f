"""Capture settings saved to a settings file and loaded again, and kept with the device.

Sets the options a user tunes first (user guide, "Capture options to tune
first") on the first device offering single-camera (X1) mode, captures with
them, and then:
1. saves the camera's settings to settings.json (the library's own file),
   closes the camera, opens it afresh, loads the file and captures without
   settings, so the loaded ones apply: the points keep to the same region
   and depth range, with normals;
2. stores the settings with the device (kept across processes) and reads
   them back: the same values, field by field.
tarn.X1Settings are plain values: ==, repr, to_dict() / to_json() /
to_yaml() and back; a value outside a field's limits is refused at once.
Writes settings.json and settings_check.json (what was compared) into the
directory given (default out/).

Needs only PyTarn (with its tarn package) and numpy.

    python examples/settings.py [output-directory]
"""
import dataclasses
import json
import os
import sys

import numpy as np

import tarn
from _common import find_device, run, valid_points


def tuned_settings(camera):
    """The settings a user tunes first, kept within the ranges the camera reports."""
    width, height = camera.resolution
    ok, low, high = camera.raw.GetGainRange()  # the PyTarn camera, for what tarn does not cover
    tarn.check(ok, "GetGainRange")
    # Points only in the central half of the image, aligned to the steps the camera takes.
    region = camera.raw.AutoAdjustRoi(tarn.Roi(width // 4, height // 4, width // 2, height // 2).to_raw())
    return tarn.X1Settings(
        capture_mode=tarn.CaptureMode.NORMAL,  # the patterns projected: speed against robustness
        exposure_time_3d=15,  # ms, ignored while HDR is on; camera.raw.GetExposureTimeRange() gives the limits
        gain_3d=min(max(2.0, low), high),  # dB: brighter, but noisier points
        # HDR: two exposures combined, for dark and bright parts of one scene.
        hdr_exposure_times=2, hdr_exposure_time_content=(8, 30, 50),
        roi=tarn.Roi.from_raw(region),
        truncate_z_min=500.0, truncate_z_max=1200.0,  # mm: only what lies in this depth range
        confidence_threshold=0.2,  # 0..1: drop points measured from weak stripes
        # Noise removal drops clusters of fewer than noise_removal_point_number points, neighbours joined when
        # closer than noise_removal_distance mm; 0 (with the automatic setting) scales it with the pixel
        # footprint, which suits any resolution and distance.
        use_auto_noise_removal=True, noise_removal_distance=0.0, noise_removal_point_number=50,
        downsample_distance=0.0,  # mm between kept points; 0 keeps every one
        calc_normal=True)


def captured_summary(camera, roi, settings=None):
    """Valid points, whether all lie in the ROI, their depth range, and whether the frame has normals."""
    with camera.capture(settings) as frame:
        valid = valid_points(frame.points)
        rows, columns = np.nonzero(valid)
        depths = frame.points[valid][:, 2]
        if not depths.size:
            sys.exit("the capture has no points: the settings leave none (see the user guide, Capture options to tune first)")
        inside = bool(((columns >= roi.x) & (columns < roi.x + roi.width) &
                       (rows >= roi.y) & (rows < roi.y + roi.height)).all())
        return {"valid_points": int(valid.sum()), "all_in_roi": inside,
                "depth_range_mm": [float(depths.min()), float(depths.max())], "normals": frame.normals is not None}


def main(output):
    settings_file = os.path.join(output, "settings.json")
    with tarn.Library() as library:
        device = find_device(library, "x1")
        with library.camera(device) as camera:
            settings = tuned_settings(camera)
            print(settings)  # the fields that differ from the defaults
            tuned = captured_summary(camera, settings.roi, settings)
            camera.save_settings(settings_file)
            camera.store_settings(settings)

        with library.camera(device) as camera:  # a fresh camera: the defaults until the file is loaded
            camera.load_settings(settings_file)
            loaded = captured_summary(camera, settings.roi)  # no settings: the loaded ones
            stored = camera.stored_settings()

    compared = [field.name for field in dataclasses.fields(settings)]
    differing = [name for name in compared if getattr(stored, name) != getattr(settings, name)]
    print("tuned settings:   %(valid_points)d points, all in the ROI: %(all_in_roi)s, normals: %(normals)s" % tuned)
    print("settings loaded:  %(valid_points)d points, all in the ROI: %(all_in_roi)s, normals: %(normals)s" % loaded)
    print("depth range %.1f..%.1f mm (truncated to %.0f..%.0f)" % (
        *loaded["depth_range_mm"], settings.truncate_z_min, settings.truncate_z_max))
    print("stored settings read back; fields that differ: %s" % (differing or "none"))
    path = os.path.join(output, "settings_check.json")
    with open(path, "w") as file:
        json.dump({"tuned": tuned, "loaded_from_file": loaded, "stored_fields_compared": compared,
                   "stored_fields_differing": differing}, file, indent=2)
    print("saved %s and %s" % (settings_file, path))


if __name__ == "__main__":
    run(main)
