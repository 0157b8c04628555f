"""The virtual camera measured as a 3D-vision engineer would measure a device:
320 x 256 devices, filters off, noise as the robust deviation of the
difference of two captures / sqrt(2), truth from TARN_SIM_NOISE=0. Figures,
not timings (the real-time figures are what TARN_SIM_REALTIME makes a
capture last). python -m bench.physics_figures"""
import os
import tempfile
import time

import numpy as np

import PyTarn

from pinhole import project
from test_virtual_camera_physics import interior, noise, noise_correlation, robust_sigma, sharpness, steps, valid

from .common import configured_devices, environment

W, H = 320, 256
SMALL = {"width": W, "height": H}
DEVICES = [
    dict(SMALL, serial="FIG-A"),
    dict(SMALL, serial="FIG-B"),
    dict(SMALL, serial="FIG-COLD"),
    dict(SMALL, serial="FIG-WARM", warm_up_s=3600),
    # The same scene at 3000 mm, once inside the working range, once beyond it.
    dict(SMALL, serial="FIG-IN", working_distance_mm=[1500, 4000], scene_distance=3000),
    dict(SMALL, serial="FIG-OUT", working_distance_mm=[300, 1500], scene_distance=3000),
    {"serial": "FIG-USB", "width": 1280, "height": 1024},
    {"serial": "FIG-GIGE", "width": 1280, "height": 1024, "port": "GigE"},
]
FILTERS_OFF = {"use_auto_noise_removal": False}
FILTERS_OFF_X2 = {"use_auto_noise_removal": False, "edge_noise_reduction_threshold": 0}


def options(kind, **fields):
    opts = PyTarn.X2_CaptureOptions() if kind is PyTarn.X2 else PyTarn.X1_CaptureOptions()
    for name, value in dict(FILTERS_OFF_X2 if kind is PyTarn.X2 else FILTERS_OFF, **fields).items():
        setattr(opts, name, value)
    return opts


class Camera:
    def __init__(self, serial, kind=PyTarn.X1):
        self.kind = kind
        self.camera = kind.Create(PyTarn.SystemFindDevice(serial))
        assert self.camera.Open(), PyTarn.GetLastErrorMessage()

    def points(self, noise=True, **fields):
        with environment(TARN_SIM_NOISE="1" if noise else "0"):
            assert self.camera.Capture(options(self.kind, **fields)), PyTarn.GetLastErrorMessage()
        cloud = self.camera.GetPointMap()
        points = np.array(cloud)
        PyTarn.PointMapDestroy(cloud)
        return points

    def image(self, noise=True, **fields):
        with environment(TARN_SIM_NOISE="1" if noise else "0"):
            assert self.camera.Capture2D(options(self.kind, **fields)), PyTarn.GetLastErrorMessage()
        image = self.camera.GetImage()
        grey = np.array(image).astype(float)
        PyTarn.ImageDestroy(image)
        return grey

    def close(self):
        self.camera.Close()
        self.kind.Destroy(self.camera)


def noise_repeats(rows):
    def pair(serial):
        """The 2nd and 3rd captures of a new camera object (a noiseless one first)."""
        camera = Camera(serial)
        taken = camera.points(noise=False), camera.points(), camera.points()
        camera.close()
        return taken

    first = pair("FIG-A")
    mask = interior(first[0])
    renewed = pair("FIG-A")  # a new camera object on the same device
    other = pair("FIG-B")  # a second device of the same model
    with environment(TARN_SIM_SEED="20417"):
        PyTarn.SystemShutdown()
        PyTarn.SystemInit()
        with_seed = pair("FIG-A")
    PyTarn.SystemShutdown()
    PyTarn.SystemInit()
    default_again = pair("FIG-A")
    rows.append(("1 noise: new camera object, same device", "correlation %.2f"
                 % noise_correlation(first[1:], renewed[1:], mask)))
    rows.append(("1 noise: two devices of one model", "correlation %.2f" % noise_correlation(first[1:], other[1:], mask)))
    rows.append(("1 noise: TARN_SIM_SEED set vs default", "correlation %.2f"
                 % noise_correlation(first[1:], with_seed[1:], mask)))
    rows.append(("1 noise: default seed after a restart", "bit-identical %s"
                 % all(np.array_equal(x, y) for x, y in zip(first, default_again))))


def gain_and_gamma(rows):
    a = Camera("FIG-A")
    truth = a.points(noise=False)
    mask = interior(truth)

    def depth_noise(**fields):
        return noise(a.points(**fields), a.points(**fields), mask)

    def image_noise(**fields):
        first, second = a.image(**fields), a.image(**fields)
        lit = (first > 20) & (first < 235)
        return robust_sigma((first - second)[lit]) / np.sqrt(2.0)

    long_exposure = depth_noise(exposure_time_3d=12)
    with_gain = depth_noise(exposure_time_3d=3, gain_3d=12.04)
    gamma = depth_noise(gamma_3d=2.0) / depth_noise()
    images = image_noise(exposure_time_2d=3, gain_2d=12.04) / image_noise(exposure_time_2d=12)
    a.close()
    rows.append(("2 gain: 3 ms + 12 dB vs 12 ms, depth", "noise x%.2f (%.3f vs %.3f mm)"
                 % (with_gain / long_exposure, with_gain, long_exposure)))
    rows.append(("2 gain: same settings, 2D image", "noise x%.2f" % images))
    rows.append(("2 gamma_3d 2 vs 1, depth", "noise x%.2f" % gamma))


def systematic_error(rows):
    a = Camera("FIG-WARM")
    truth = a.points(noise=False)
    mask = interior(truth) & (truth[..., 2] > 700)  # the plane and what stands on it
    captures = [a.points() for _ in range(12)]
    stack = np.stack([c[..., 2] for c in captures])
    have = np.all(stack > 0, axis=0) & mask
    error = np.where(have, stack.mean(axis=0) - truth[..., 2], np.nan)
    # Means over 16 x 16 pixel blocks: what stays of the error once the noise is averaged away.
    blocks = []
    for r in range(0, H, 16):
        for c in range(0, W, 16):
            block = error[r:r + 16, c:c + 16]
            if np.isfinite(block).sum() > 100:
                blocks.append(np.nanmedian(block))
    blocks = np.array(blocks)
    rows.append(("3 mean of 12 captures vs truth, 16-px blocks", "median %.4f mm, RMS %.4f mm, range %.4f mm "
                 "(%.1e of the distance)" % (np.median(blocks), np.sqrt(np.mean(blocks ** 2)), np.ptp(blocks),
                                             np.ptp(blocks) / 800.0)))
    reported = {}
    for noise in ("1", "0"):
        with environment(TARN_SIM_NOISE=noise):
            ok, k, d = a.camera.GetIntrinsicParameters()
        reported[noise] = np.array(k, float), np.array(d, float)
    change = np.max(np.abs(reported["1"][0] - reported["0"][0]))
    rows.append(("3 GetIntrinsicParameters, noise on vs off", "largest change %.4f px" % change))
    k, d = reported["1"]
    ones = valid(captures[0])
    rows_, cols = np.nonzero(ones)
    pixels = project(k, d, captures[0][ones])
    miss = np.linalg.norm(pixels - np.stack([cols, rows_], axis=1), axis=1)
    rows.append(("3 points vs their reported rays", "median %.3f px, p95 %.3f px off their pixel"
                 % (np.median(miss), np.percentile(miss, 95))))
    a.close()


def mixed_pixels(rows):
    a = Camera("FIG-WARM")
    truth = a.points(noise=False)
    mask = interior(truth)
    step = steps(truth)
    captures = [a.points() for _ in range(3)]
    confidence = np.asarray(a.camera.GetConfidenceMap()).reshape(H, W)
    last = captures[-1]
    for low, high in ((3, 12), (25, 200)):
        beside = (step >= low) & (step <= high) & valid(truth)
        mixed = []
        for points in captures:
            error = np.abs(points[..., 2] - truth[..., 2])
            mixed.append(((error > np.maximum(0.5, 0.15 * step)) & beside & valid(points)).sum()
                         / max(1, (beside & valid(points)).sum()))
        rows.append(("4 mixed pixels at %d-%d mm steps" % (low, high), "%.0f %% of the pixels beside them (%d pixels)"
                     % (100 * np.mean(mixed), beside.sum())))
    error = np.abs(last[..., 2] - truth[..., 2])
    beside = (step >= 3) & valid(last) & valid(truth)
    mixed = beside & (error > np.maximum(0.5, 0.15 * step))
    clean = mask & valid(last)
    rows.append(("4 confidence, mixed vs clean pixels", "median %.2f vs %.2f"
                 % (np.median(confidence[mixed]), np.median(confidence[clean]))))
    a.close()


def warm_up(rows):
    cold = Camera("FIG-COLD")
    truth = cold.points(noise=False)  # noise off: no drift, whatever the clock
    mask = interior(truth)

    def bias(points):
        both = mask & valid(points)
        return np.median(points[..., 2][both] - truth[..., 2][both])

    first = bias(cold.points())
    for _ in range(59):
        points = cold.points()
    after = bias(points)
    projector = cold.camera.GetProjectorTemperature()[1]
    # Long captures (38 s each on the device: Ultra, 16 scans of 100 ms):
    # a quarter of an hour of work.
    for _ in range(24):
        cold.points(capture_mode=PyTarn.CaptureMode_Ultra, scan_times=16, exposure_time_3d=100)
    warm = bias(cold.points())
    warmed = cold.camera.GetProjectorTemperature()[1]
    cold.camera.Close()
    cold.camera.Open()
    reopened = cold.camera.GetProjectorTemperature()[1]
    cold.close()
    rows.append(("5 cold device: drift, 1st / 60th capture", "%.3f / %.3f mm (against the device warm)"
                 % (first - warm, after - warm)))
    rows.append(("5 projector: 60 captures, +15 min work, Close/Open", "%.2f / %.2f / %.2f C"
                 % (projector, warmed, reopened)))


def vignetting(rows):
    a = Camera("FIG-A")
    # Ambient light alone, long exposure: the plane's grey seen over the field.
    grey = np.mean([a.image(noise=False, use_projector_capturing_2d_image=False, exposure_time_2d=100)
                    for _ in range(1)], axis=0)
    truth = a.points(noise=False)
    plane = np.abs(truth[..., 2] - 800) < 3  # the bare plane (markers too, robust medians)

    def patch(r, c, size=24):
        window = (slice(r, r + size), slice(c, c + size))
        return np.median(grey[window][plane[window]])

    corners = [patch(0, 0), patch(0, W - 24), patch(H - 24, 0), patch(H - 24, W - 24)]
    centre = patch(H // 2 - 12, W // 2 - 12)
    rows.append(("6 ambient image, corner / centre", "%.2f" % (np.mean(corners) / centre)))
    a.close()


def timing(rows):
    for port, serial in (("USB", "FIG-USB"), ("GigE", "FIG-GIGE")):
        camera = Camera(serial)
        with environment(TARN_SIM_REALTIME="1"):  # the first capture also traces the scene
            start = time.perf_counter()
            assert camera.camera.Capture(options(PyTarn.X1))
            figures = [time.perf_counter() - start]
        for realtime, exposure in (("0", 11), ("1", 11), ("1", 3)):
            with environment(TARN_SIM_REALTIME=realtime):
                spent = []
                for _ in range(3):
                    start = time.perf_counter()
                    assert camera.camera.Capture(options(PyTarn.X1, exposure_time_3d=exposure))
                    spent.append(time.perf_counter() - start)
            figures.append(np.median(spent))
        camera.close()
        rows.append(("7 1280 x 1024 %s capture" % port, "real time: first %.3f s, then %.3f s (11 ms), %.3f s (3 ms); "
                     "compute alone %.3f s" % (figures[0], figures[2], figures[3], figures[1])))


def outliers_defocus_lattice(rows):
    jumps = {}
    for kind in (PyTarn.X1, PyTarn.X2):
        a = Camera("FIG-WARM", kind)
        truth = a.points(noise=False)
        mask = interior(truth)
        # Against the median of the captures: a jump stands out from what
        # every capture shares.
        captures = np.stack([a.points()[..., 2] for _ in range(9)])
        have = np.all(captures > 0, axis=0) & mask
        deviation = (captures - np.median(captures, axis=0))[:, have]
        jumps[kind] = np.abs(deviation[np.abs(deviation) > 1.5])
        a.close()
    rows.append(("8 outlier jumps X1 / X2 (smallest)", "%.1f / %.1f mm (%d / %d outliers)"
                 % (np.percentile(jumps[PyTarn.X1], 10), np.percentile(jumps[PyTarn.X2], 10),
                    jumps[PyTarn.X1].size, jumps[PyTarn.X2].size)))

    sharp = {}
    for serial in ("FIG-IN", "FIG-OUT"):
        camera = Camera(serial)
        sharp[serial] = sharpness(camera.image(noise=False, use_projector_capturing_2d_image=True))
        camera.close()
    rows.append(("8 image sharpness 2x beyond the range / inside", "%.2f" % (sharp["FIG-OUT"] / sharp["FIG-IN"])))

    a = Camera("FIG-WARM")
    truth = a.points(noise=False)
    mask = interior(truth)
    rows_, cols = np.indices((H, W))
    on_lattice = (rows_ % 12 == 0) & (cols % 12 == 0)
    near, far = [], []
    for _ in range(6):
        first, second = a.points(), a.points()
        near.append(noise(first, second, mask & on_lattice))
        far.append(noise(first, second, mask & ~on_lattice))
    a.close()
    rows.append(("8 correlated noise on / off a 12-px lattice", "sigma x%.2f" % (np.mean(near) / np.mean(far))))


def run(only=None):
    rows = []
    with tempfile.TemporaryDirectory() as directory, configured_devices(directory, DEVICES), \
            environment(TARN_SIM_NOISE="1", TARN_SIM_REALTIME="0"):
        os.environ.pop("TARN_SIM_SEED", None)
        PyTarn.SystemShutdown()
        if not PyTarn.SystemInit():
            raise SystemExit(PyTarn.GetLastErrorMessage())
        for step in (noise_repeats, gain_and_gamma, systematic_error, mixed_pixels, warm_up, vignetting,
                     outliers_defocus_lattice, timing):
            if only and step.__name__ not in only:
                continue
            step(rows)
        PyTarn.SystemShutdown()
    print("\nThe virtual camera's physical model, measured on 320 x 256 devices against ground truth")
    for name, figure in rows:
        print("  %-50s %s" % (name, figure))


if __name__ == "__main__":
    import sys
    run(sys.argv[1:])
