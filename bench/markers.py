"""Coded circle marker detection on a captured 1280 x 1024 image against an
OpenCV pipeline doing comparable work on the same image: a threshold, the
contours, and an ellipse fitted to each."""
import cv2
import numpy as np

import PyTarn
from tarn_constants import DEFAULT_MONO

from .common import capture, interleaved, close_camera, open_camera, report


def captured_image():
    """The image of one capture of the default 1280 x 1024 device, as bytes."""
    camera = open_camera(DEFAULT_MONO)
    try:
        capture(camera)
        image = camera.GetImage()
        pixels = np.asarray(image).copy()
        PyTarn.ImageDestroy(image)
        return pixels
    finally:
        close_camera(camera)


def opencv_ellipses(grey, threshold):
    """Blobs as ellipses: `threshold` makes the binary image, then every
    contour of at least 5 points gets an ellipse."""
    binary = threshold(grey)
    contours, _ = cv2.findContours(binary, cv2.RETR_LIST, cv2.CHAIN_APPROX_NONE)
    return [cv2.fitEllipse(contour) for contour in contours if len(contour) >= 5]


def otsu(grey):
    return cv2.threshold(grey, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)[1]


def adaptive(grey):
    return cv2.adaptiveThreshold(grey, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 31, -10)


def run():
    grey = captured_image()
    kind = PyTarn.CodedCircleMarkerType()
    found = PyTarn.DetectCodedCircleMarker(grey, kind)
    if len(found) < 8:
        raise SystemExit("the benchmark image shows %d markers, expected the scene's border markers" % len(found))
    cv2.setNumThreads(1)  # the library's detector runs on one thread too
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(grey.shape[1], grey.shape[0]))
    np.asarray(image)[...] = grey
    with_otsu, with_adaptive, ours_image, ours_array = interleaved([
        lambda: opencv_ellipses(grey, otsu), lambda: opencv_ellipses(grey, adaptive),
        lambda: PyTarn.DetectCodedCircleMarker(image, kind), lambda: PyTarn.DetectCodedCircleMarker(grey, kind)],
        repeat=5)
    PyTarn.ImageDestroy(image)
    report([("detect, library image, 1280 x 1024", ours_image, with_otsu, 1.0),
            ("detect, numpy array, 1280 x 1024", ours_array, with_otsu, 1.0),
            ("detect, library image (vs adaptive threshold)", ours_image, with_adaptive, 1.0)],
           "Marker detection (yardstick: OpenCV threshold + findContours + fitEllipse, one thread)")
