"""Library images and point maps owned by tarn: numpy views of their memory
without copies, saving to files, and release by close(), ``with`` or the
garbage collector."""
import functools
from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

import PyTarn

from ._files import PathLike, path_text, suffix
from ._lifetime import Resource
from .errors import check, last_error
from .values import Size

IMAGE_SUFFIXES = (".png", ".bmp", ".pgm", ".ppm", ".pnm")
POINT_MAP_SUFFIXES = (".ply",)
UNITS = {"mm": "Millimeter", "m": "Meter"}


def _unit(unit: str) -> Any:
    if unit not in UNITS:
        raise ValueError("unit must be one of %s, not %r" % (", ".join(UNITS), unit))
    return getattr(PyTarn, UNITS[unit])


class Image(Resource):
    """A library image: Mono8 (height, width) or BGR8 / RGB8 (height, width,
    3) pixels, viewed by numpy in place.

    Made by captures (Frame.camera_image), by Image.load, or from a PyTarn
    image you hand over (Image(raw): tarn destroys it when closed)."""

    def __init__(self, raw: PyTarn.Image, operation: str = "Image") -> None:
        if not isinstance(raw, PyTarn.Image):
            raise TypeError("Image takes a PyTarn.Image, not %s" % type(raw).__name__)
        if not raw.IsValid():
            raise last_error(operation)
        self._raw = raw
        self._view: Optional[NDArray[np.uint8]] = None
        # Captured pixels go back to the library for the next image of their size.
        self._own(functools.partial(PyTarn.ImageDestroy, raw, no_reuse=False), "tarn.Image")

    @classmethod
    def load(cls, path: PathLike) -> "Image":
        """Reads a PNG, BMP or PNM file (colour files as BGR8, grey as Mono8)."""
        text = path_text(path, "Image.load")
        return cls(PyTarn.Image.CreateFromFile(text), "Image.CreateFromFile(%r)" % text)

    @property
    def raw(self) -> PyTarn.Image:
        """The PyTarn.Image, for what tarn does not cover; it is destroyed when this object is closed."""
        self._check_open("Image.raw")
        return self._raw

    @property
    def array(self) -> NDArray[np.uint8]:
        """The pixels: uint8 (height, width) or (height, width, 3) in the
        image's channel order (BGR for colour cameras), the library's memory
        in place. It keeps its values after close(), which then only frees
        the memory once the array is gone."""
        self._check_open("Image.array")
        if self._view is None:
            self._view = np.asarray(self._raw)
        return self._view

    def __array__(self, dtype: Any = None) -> NDArray[Any]:
        return self.array if dtype is None else self.array.astype(dtype)

    @property
    def size(self) -> Size:
        """Width and height in pixels."""
        self._check_open("Image.size")
        return Size.from_raw(self._raw.GetSize())

    @property
    def pixel_type(self) -> str:
        """"Mono8", "BGR8" or "RGB8"."""
        self._check_open("Image.pixel_type")
        return str(self._raw.GetType().name)

    def save(self, path: PathLike) -> None:
        """Writes the image; the suffix picks the format (.png, .bmp, .pgm,
        .ppm, .pnm). The file appears whole or not at all."""
        self._check_open("Image.save")
        text = path_text(path, "Image.save")
        suffix(text, IMAGE_SUFFIXES, "Image.save")
        check(self._raw.SaveImage(text), "Image.SaveImage(%r)" % text)

    def copy(self) -> "Image":
        """A new library image with the same pixels."""
        self._check_open("Image.copy")
        return Image(self._raw.Clone(), "Image.Clone")

    def close(self) -> None:
        self._view = None
        super().close()

    def __repr__(self) -> str:
        if self.closed:
            return "<tarn.Image (closed)>"
        width, height = self.size
        return "<tarn.Image %d x %d %s>" % (width, height, self.pixel_type)


class PointMap(Resource):
    """A library point map: (height, width, 3) float64 points in millimetres,
    (0, 0, 0) where there is no point, and normals where the capture
    estimated them; both viewed by numpy in place.

    Made by captures (Frame.point_map), by PointMap.load, or from a PyTarn
    point map you hand over (PointMap(raw): tarn destroys it when closed)."""

    def __init__(self, raw: PyTarn.PointMap, operation: str = "PointMap") -> None:
        if not isinstance(raw, PyTarn.PointMap):
            raise TypeError("PointMap takes a PyTarn.PointMap, not %s" % type(raw).__name__)
        if not raw.IsValid():
            raise last_error(operation)
        self._raw = raw
        self._points: Optional[NDArray[np.float64]] = None
        self._normals: Optional[NDArray[np.float64]] = None
        self._own(functools.partial(PyTarn.PointMapDestroy, raw), "tarn.PointMap")

    @classmethod
    def load(cls, path: PathLike, width: int, height: int, unit: str = "mm") -> "PointMap":
        """Reads an organised PLY file of width x height points; `unit` is the
        file's unit ("mm" or "m"); the map holds millimetres."""
        text = path_text(path, "PointMap.load")
        return cls(PyTarn.PointMap.CreateFromFile(text, PyTarn.Size(width, height), _unit(unit)),
                   "PointMap.CreateFromFile(%r)" % text)

    @property
    def raw(self) -> PyTarn.PointMap:
        """The PyTarn.PointMap, for what tarn does not cover; it is destroyed when this object is closed."""
        self._check_open("PointMap.raw")
        return self._raw

    @property
    def points(self) -> NDArray[np.float64]:
        """float64 (height, width, 3) millimetres, the library's memory in place.
        It keeps its values after close(), which then only frees the memory
        once the array is gone."""
        self._check_open("PointMap.points")
        if self._points is None:
            self._points = np.asarray(self._raw)
        return self._points

    def __array__(self, dtype: Any = None) -> NDArray[Any]:
        return self.points if dtype is None else self.points.astype(dtype)

    @property
    def normals(self) -> Optional[NDArray[np.float64]]:
        """float64 (height, width, 3) unit normals in place, or None for a map without normals."""
        self._check_open("PointMap.normals")
        if self._normals is None:
            normals = np.asarray(self._raw.GetNormalDataPtr())
            if normals.size == 0:
                return None
            self._normals = normals
        return self._normals

    @property
    def size(self) -> Size:
        """Width and height in points."""
        self._check_open("PointMap.size")
        return Size.from_raw(self._raw.GetSize())

    def save(self, path: PathLike, image: Optional[Image] = None, unit: str = "mm", binary: bool = True) -> None:
        """Writes an organised PLY (.ply): points, normals where the map has
        them, and colours from an image of the same size. The file appears
        whole or not at all."""
        self._check_open("PointMap.save")
        text = path_text(path, "PointMap.save")
        suffix(text, POINT_MAP_SUFFIXES, "PointMap.save")
        if image is None:
            check(self._raw.Save(text, unit=_unit(unit), isBinary=binary), "PointMap.Save(%r)" % text)
        else:
            if not isinstance(image, Image):
                raise TypeError("PointMap.save colours from a tarn.Image, not %s" % type(image).__name__)
            check(self._raw.SaveWithImage(text, image.raw, unit=_unit(unit), isBinary=binary),
                  "PointMap.SaveWithImage(%r)" % text)

    def copy(self) -> "PointMap":
        """A new library point map with the same points and normals."""
        self._check_open("PointMap.copy")
        return PointMap(self._raw.Clone(), "PointMap.Clone")

    def close(self) -> None:
        self._points = self._normals = None
        super().close()

    def __repr__(self) -> str:
        if self.closed:
            return "<tarn.PointMap (closed)>"
        width, height = self.size
        return "<tarn.PointMap %d x %d%s>" % (width, height, " with normals" if self.normals is not None else "")
