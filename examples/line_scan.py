"""A fixed line scan: the point map fills row by row while the scan runs.

Opens the first device offering the FixedLineScan capture mode in
dual-camera (X2) mode, starts a scan, reads the rows scanned so far into one
point map a few times a second until every row is in (or the scan's time is
well over), stops, and saves line_scan.ply into the directory given
(default out/). With the simulated library, name such a device in
TARN_SIM_DEVICES ("capture_modes": [..., "FixedLineScan"]).

Needs only PyTarn and numpy.

    python examples/line_scan.py [output-directory]
"""
import os
import time

import numpy as np

import PyTarn
from _common import output_directory, valid_points
from _raw import check, find_device, library, open_camera, owned

SCAN_TIME_MS = 500


def offers_line_scan(info):
    return info.support_x2 and int(info.support_capture_mode) & int(PyTarn.CaptureMode_FixedLineScan)


def find_line_scan_device():
    return find_device(offers_line_scan, "offering FixedLineScan in X2 mode",
                       '"capture_modes": [..., "FixedLineScan"]')


def read_rows(camera, scan):
    """Refills the map a few times a second until every row is in or the scan's time is well over."""
    end, past_end = time.monotonic() + 1.5 * SCAN_TIME_MS / 1000, False
    while True:
        scanned = valid_points(np.asarray(scan)).any(axis=1)
        print("%3d of %d rows scanned" % (scanned.sum(), scanned.size))
        if scanned.all() or past_end:
            return
        time.sleep(SCAN_TIME_MS / 5000)
        past_end = time.monotonic() > end  # taken before the read, so the last read follows the end
        check(camera.GetFixedLineScanPointMap(scan), "GetFixedLineScanPointMap")


def main(output):
    with library(), open_camera(PyTarn.X2, find_line_scan_device()) as camera:
        opts = PyTarn.X2_CaptureOptions()
        opts.line_scanner_scan_time_ms = SCAN_TIME_MS
        check(camera.StartFixedLineScan(opts), "StartFixedLineScan")
        try:
            # The first read makes the map; later reads refill the same one.
            with owned(camera.GetFixedLineScanPointMap(), PyTarn.PointMapDestroy, "GetFixedLineScanPointMap") as scan:
                read_rows(camera, scan)
                path = os.path.join(output, "line_scan.ply")
                check(scan.Save(path), "saving " + path)
                print("saved", path)
        finally:
            check(camera.StopFixedLineScan(), "StopFixedLineScan")


if __name__ == "__main__":
    main(output_directory())
