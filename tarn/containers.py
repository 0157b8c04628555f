"""Library images and point maps owned by tarn: numpy views of their memory
without copies, saving to files, and release by close(), ``with`` or the
garbage collector."""
import functools
from typing import Any, Callable, ClassVar, Optional, Tuple, Type, TypeVar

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

C = TypeVar("C", bound="_Container")


def _unit(unit: str) -> Any:
    if unit not in UNITS:
        raise ValueError("unit must be one of %s, not %r" % (", ".join(UNITS), unit))
    return getattr(PyTarn, UNITS[unit])


class _Container(Resource):
    """A library object tarn owns, made from the PyTarn object that names it:
    an invalid one raises the library's reason for `operation`."""

    RAW: ClassVar[Type[Any]]
    NAME: ClassVar[str]

    def __init__(self, raw: Any, operation: str) -> None:
        if not isinstance(raw, self.RAW):
            raise TypeError("%s takes a PyTarn.%s, not %s" % (self.NAME, self.RAW.__name__, type(raw).__name__))
        if not raw.IsValid():
            raise last_error(operation)
        self._raw = raw
        self._own(self._release(raw), "tarn." + self.NAME)

    @staticmethod
    def _release(raw: Any) -> Callable[[], None]:
        raise NotImplementedError

    def _raw_object(self) -> Any:
        self._check_open(self.NAME + ".raw")
        return self._raw

    @property
    def size(self) -> Size:
        """Width and height."""
        self._check_open(self.NAME + ".size")
        return Size.from_raw(self._raw.GetSize())

    def _check_suffix(self, path: PathLike, accepted: Tuple[str, ...], operation: str) -> str:
        self._check_open(operation)
        text = path_text(path, operation)
        suffix(text, accepted, operation)
        return text

    def _clone(self: C) -> C:
        self._check_open(self.NAME + ".copy")
        return type(self)(self._raw.Clone(), self.NAME + ".Clone")

    def close(self) -> None:
        self._forget_views()
        super().close()

    def _forget_views(self) -> None:
        """Drops the cached views, so that closing frees the memory as soon as the program's views go."""

    def _describe(self) -> str:
        raise NotImplementedError

    def __repr__(self) -> str:
        if self.closed:
            return "<tarn.%s (closed)>" % self.NAME
        width, height = self.size
        return "<tarn.%s %d x %d%s>" % (self.NAME, width, height, self._describe())


class Image(_Container):
    """A library image: Mono8 (height, width) or BGR8 / RGB8 (height, width,
    3) pixels, viewed by numpy in place.

    Made by captures (Frame.camera_image), by Image.load, or from a PyTarn
    image you hand over (Image(raw): tarn destroys it when closed)."""

    RAW = PyTarn.Image
    NAME = "Image"

    def __init__(self, raw: PyTarn.Image, operation: str = "Image") -> None:
        self._view: Optional[NDArray[np.uint8]] = None
        super().__init__(raw, operation)

    @staticmethod
    def _release(raw: Any) -> Callable[[], None]:
        # Captured pixels go back to the library for the next image of their size.
        return functools.partial(PyTarn.ImageDestroy, raw, no_reuse=False)

    @classmethod
    def load(cls, path: PathLike) -> "Image":
        """Reads a PNG, BMP or PNM file (colour files as BGR8, grey as Mono8)."""
        text = path_text(path, "Image.load")
        return cls(PyTarn.Image.CreateFromFile(text), "Image.CreateFromFile(%r)" % text)

    @property
    def raw(self) -> PyTarn.Image:
        """The PyTarn.Image, for what tarn does not cover; it is destroyed when this object is closed."""
        return self._raw_object()  # type: ignore[no-any-return]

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
    def pixel_type(self) -> str:
        """"Mono8", "BGR8" or "RGB8"."""
        self._check_open("Image.pixel_type")
        return str(self._raw.GetType().name)

    def save(self, path: PathLike) -> None:
        """Writes the image; the suffix picks the format (.png, .bmp, .pgm,
        .ppm, .pnm). The file appears whole or not at all."""
        text = self._check_suffix(path, IMAGE_SUFFIXES, "Image.save")
        check(self._raw.SaveImage(text), "Image.SaveImage(%r)" % text)

    def copy(self) -> "Image":
        """A new library image with the same pixels."""
        return self._clone()

    def _forget_views(self) -> None:
        self._view = None

    def _describe(self) -> str:
        return " " + self.pixel_type


class PointMap(_Container):
    """A library point map: (height, width, 3) float64 points in millimetres,
    (0, 0, 0) where there is no point, and normals where the capture
    estimated them; both viewed by numpy in place.

    Made by captures (Frame.point_map), by PointMap.load, or from a PyTarn
    point map you hand over (PointMap(raw): tarn destroys it when closed)."""

    RAW = PyTarn.PointMap
    NAME = "PointMap"

    def __init__(self, raw: PyTarn.PointMap, operation: str = "PointMap") -> None:
        self._points: Optional[NDArray[np.float64]] = None
        self._normals: Optional[NDArray[np.float64]] = None
        super().__init__(raw, operation)

    @staticmethod
    def _release(raw: Any) -> Callable[[], None]:
        return functools.partial(PyTarn.PointMapDestroy, raw)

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
        return self._raw_object()  # type: ignore[no-any-return]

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

    def save(self, path: PathLike, image: Optional[Image] = None, unit: str = "mm", binary: bool = True) -> None:
        """Writes an organised PLY (.ply): points, normals where the map has
        them, and colours from an image of the same size. The file appears
        whole or not at all."""
        text = self._check_suffix(path, POINT_MAP_SUFFIXES, "PointMap.save")
        if image is None:
            check(self._raw.Save(text, unit=_unit(unit), isBinary=binary), "PointMap.Save(%r)" % text)
        else:
            if not isinstance(image, Image):
                raise TypeError("PointMap.save colours from a tarn.Image, not %s" % type(image).__name__)
            check(self._raw.SaveWithImage(text, image.raw, unit=_unit(unit), isBinary=binary),
                  "PointMap.SaveWithImage(%r)" % text)

    def copy(self) -> "PointMap":
        """A new library point map with the same points and normals."""
        return self._clone()

    def _forget_views(self) -> None:
        self._points = self._normals = None

    def _describe(self) -> str:
        return " with normals" if self.normals is not None else ""
