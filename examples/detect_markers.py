"""Coded circle markers found in a 2D image and drawn onto it.

Takes a 2D image in single-camera (X1) mode on the first device offering it,
detects the coded circle markers in it, prints each marker's centre and
code, and saves markers.png into the directory given (default out/): the
image with a red circle around each marker and its code beside it.

Needs: Pillow (pip install pillow==10.4.0), besides PyTarn and numpy.

    python examples/detect_markers.py [output-directory]
"""
import os

import numpy as np

import PyTarn
from _common import needs_packages, output_directory
from _raw import captured_image, check, find_x1_device, library, open_camera

with needs_packages("pillow"):
    from PIL import Image, ImageDraw

MARKER_COLOUR = (255, 0, 0)


def as_rgb(pixels):
    """A Pillow RGB image of a Mono8 or BGR8 camera image."""
    if pixels.ndim == 2:
        return Image.fromarray(pixels).convert("RGB")
    return Image.fromarray(np.ascontiguousarray(pixels[..., ::-1]))


def draw_markers(picture, markers):
    draw = ImageDraw.Draw(picture)
    radius = max(4, picture.width // 22)
    for marker in markers:
        draw.ellipse([marker.x - radius, marker.y - radius, marker.x + radius, marker.y + radius],
                     outline=MARKER_COLOUR, width=max(1, radius // 4))
        draw.text((marker.x + radius + 2, marker.y - radius), str(marker.code), fill=MARKER_COLOUR)


def main(output):
    with library(), open_camera(PyTarn.X1, find_x1_device()) as camera:
        check(camera.Capture2D(), "Capture2D")
        with captured_image(camera) as image:
            markers = PyTarn.DetectCodedCircleMarker(image, PyTarn.CodedCircleMarkerType())
            picture = as_rgb(np.asarray(image))  # a copy: the image may go now
    for marker in markers:
        print("marker %4d at (%7.1f, %7.1f)" % (marker.code, marker.x, marker.y))
    draw_markers(picture, markers)
    path = os.path.join(output, "markers.png")
    picture.save(path)
    print("%d markers drawn into %s" % (len(markers), path))


if __name__ == "__main__":
    main(output_directory())
