"""What ``tarn view`` shows: frames of a live device, a recording or a file,
logged to the Rerun viewer (pip install 'PyTarn[view]'), or saved without
a display as Rerun's .rrd file or as a PNG of the image, depth and
confidence side by side (matplotlib)."""
import contextlib
import os
import re
from dataclasses import dataclass
from typing import Any, Iterator, List, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from ._common import BAD_FILE, CliError, replayed

IMAGE_SUFFIXES = (".png", ".bmp", ".pgm", ".ppm", ".pnm")


@dataclass
class View:
    """One frame's arrays as the viewer shows them (None: not there)."""
    label: str
    points: Optional[NDArray[np.float64]] = None      # (H, W, 3) mm, (0, 0, 0): no point
    image: Optional[NDArray[np.uint8]] = None         # (H, W) grey or (H, W, 3) BGR
    depth: Optional[NDArray[np.float64]] = None       # (H, W) mm, 0: none
    confidence: Optional[NDArray[np.float64]] = None  # (H, W) 0..1


def _from_frame(frame: Any, label: str) -> View:
    image = frame.image
    return View(label, np.array(frame.points), None if image is None else np.array(image), np.array(frame.depth),
                np.array(frame.confidence))


def collect(source: Optional[str], serial: Optional[str], x2: bool, frames: int) -> List[View]:
    """The frames to show: of a live device (source None), a recording's
    folder, or a file. A file or folder that cannot be read raises CliError
    naming it."""
    if source is None:
        from .. import Library
        with Library() as library, library.camera(serial, mode="x2" if x2 else "x1") as camera:
            views = []
            for index in range(frames):
                with camera.capture() as frame:
                    views.append(_from_frame(frame, "%s/%d" % (camera.serial, index)))
            return views
    if os.path.isdir(source):
        from ..errors import TarnError
        views = []
        with replayed(source) as (camera, settings, count):
            for index in range(count):
                try:
                    with camera.capture(settings) as frame:
                        views.append(_from_frame(frame, "frame/%d" % index))
                except TarnError as error:
                    raise CliError("frame %d: %s" % (index, error), BAD_FILE) from None
        return views
    return [_from_file(source)]


def _from_file(path: str) -> View:
    from ..errors import TarnError
    suffix = os.path.splitext(path)[1].lower()
    if not os.path.isfile(path):
        raise CliError("%s: no such file" % path, BAD_FILE)
    label = os.path.basename(path)
    try:
        if suffix == ".ply":
            from ..containers import PointMap
            width, height = _ply_grid(path)
            with PointMap.load(path, width, height) as point_map:
                return View(label, points=np.array(point_map.points))
        if suffix == ".npy":
            values = np.load(path, allow_pickle=False)
            if values.ndim == 3 and values.shape[2] == 3:
                return View(label, points=values.astype(np.float64))
            if values.ndim == 2:
                return View(label, depth=values.astype(np.float64))
            raise CliError("%s: holds a %s array; a point map (H, W, 3) or a depth map (H, W) is shown"
                           % (path, values.shape), BAD_FILE)
        if suffix in IMAGE_SUFFIXES:
            from ..containers import Image
            with Image.load(path) as image:
                return View(label, image=np.array(image.array))
    except TarnError as error:
        raise CliError(str(error), BAD_FILE) from None
    except (OSError, ValueError) as error:
        raise CliError("%s: %s" % (path, error), BAD_FILE) from None
    raise CliError("%s: cannot show a %s file; known: a recording's folder, .ply, .npy, %s"
                   % (path, suffix or "suffix-less", ", ".join(IMAGE_SUFFIXES)), BAD_FILE)


def _ply_grid(path: str) -> Tuple[int, int]:
    """The organised grid a PLY file's header states (this library's writers state it)."""
    with open(path, "rb") as source:
        header = source.read(4096)
    found = re.search(rb"comment organised point map width (\d+) height (\d+)", header)
    if not header.startswith(b"ply") or not found:
        raise CliError("%s: not an organised point map (its header states no width and height)" % path, BAD_FILE)
    return int(found.group(1)), int(found.group(2))


def colours(view: View) -> Optional[NDArray[np.uint8]]:
    """RGB a pixel from the image, for the points."""
    if view.image is None or view.points is None or view.image.shape[:2] != view.points.shape[:2]:
        return None
    if view.image.ndim == 2:
        return np.repeat(view.image[..., None], 3, axis=2)
    return np.ascontiguousarray(view.image[..., ::-1])


def log(views: List[View], recording: Any) -> None:
    """Logs the views to a Rerun recording, one time step a view."""
    import rerun as rr
    for index, view in enumerate(views):
        rr.set_time_sequence("frame", index, recording=recording)
        if view.points is not None:
            valid = (view.points != 0).any(axis=2)
            rgb = colours(view)
            rr.log("points", rr.Points3D(view.points[valid], colors=None if rgb is None else rgb[valid]),
                   recording=recording)
        if view.image is not None:
            image = view.image if view.image.ndim == 2 else view.image[..., ::-1]
            rr.log("image", rr.Image(np.ascontiguousarray(image)), recording=recording)
        if view.depth is not None:
            rr.log("depth", rr.DepthImage(view.depth.astype(np.float32), meter=1000.0), recording=recording)
        if view.confidence is not None:
            rr.log("confidence", rr.Image(np.ascontiguousarray(view.confidence.astype(np.float32))),
                   recording=recording)


@contextlib.contextmanager
def _written_whole(path: str) -> Iterator[str]:
    """A name beside `path` to write; it takes `path` only when the writing succeeded."""
    folder, name = os.path.split(os.path.abspath(path))
    partial = os.path.join(folder, ".%s.partial-%d%s" % (name, os.getpid(), os.path.splitext(name)[1]))
    try:
        yield partial
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def save(views: List[View], path: str) -> None:
    """Writes the views to `path`: .rrd (Rerun's file) or .png (the first view's panels)."""
    try:
        with _written_whole(path) as partial:
            if path.endswith(".rrd"):
                import rerun as rr
                recording = rr.new_recording("tarn")
                rr.save(partial, recording=recording)
                log(views, recording)
                rr.disconnect(recording)  # flushes and closes the file
            else:
                _save_png(views[0], partial)
    except OSError as error:
        raise CliError("%s: %s" % (path, error.strerror or error), BAD_FILE) from None


def _save_png(view: View, path: str) -> None:
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot
    panels = [(name, values) for name, values in (("image", view.image), ("depth (mm)", view.depth),
                                                  ("confidence", view.confidence)) if values is not None]
    if not panels and view.points is not None:
        panels = [("depth (mm)", view.points[..., 2])]
    figure, axes = pyplot.subplots(1, len(panels), figsize=(5 * len(panels), 4), squeeze=False)
    for axis, (name, values) in zip(axes[0], panels):
        if name == "image":
            shown = axis.imshow(values if values.ndim == 2 else values[..., ::-1], cmap="gray")
        else:
            shown = axis.imshow(np.where(values > 0, values, np.nan) if name.startswith("depth") else values,
                                cmap="viridis")
            figure.colorbar(shown, ax=axis, fraction=0.04)
        axis.set_title("%s: %s" % (view.label, name))
        axis.axis("off")
    figure.tight_layout()
    figure.savefig(path, format="png")
    pyplot.close(figure)


def show(views: List[View]) -> None:
    """Opens the Rerun viewer with the views."""
    import rerun as rr
    recording = rr.new_recording("tarn", spawn=True)
    log(views, recording)
