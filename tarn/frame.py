"""A capture's results: the frame a camera's capture() or stream() gives.

Points and the capturing camera's image are the frame's own library objects
(the camera hands out copies), viewed in place. Depth, confidence and
correspondence maps, and the other cameras' images of a dual-camera capture,
belong to the camera, which overwrites them at its next capture: a frame
takes them over the first time they are asked for, and at the latest when
its camera starts its next capture (in the capturing thread, so a stream's
queued frames keep theirs), unless the frame was closed by then. So a frame
never changes under its user, and a frame closed before the next capture
(`with camera.capture() as frame:`) copies nothing it was not asked for.
"""
import dataclasses
from typing import TYPE_CHECKING, Any, Dict, Mapping, Optional, Tuple, Union

import numpy as np
from numpy.typing import NDArray

from ._files import PathLike, path_text, suffix
from ._lifetime import Resource
from .containers import Image, PointMap
from .errors import InvalidArgumentError, TarnError, WrongStateError
from .settings import CaptureSettings
from .values import CameraId

if TYPE_CHECKING:
    from .camera import _CameraCore

# What each suffix can hold, the first being what it holds unless asked.
SAVE_FORMATS: Dict[str, Tuple[str, ...]] = {
    ".ply": ("points",),
    ".png": ("image", "depth"),
    ".bmp": ("image",), ".pgm": ("image",), ".ppm": ("image",), ".pnm": ("image",),
    ".tif": ("depth",), ".tiff": ("depth",),
    ".npy": ("points", "image", "depth", "confidence", "normals", "correspondence"),
    ".npz": ("everything",),
}
ARRAYS = ("points", "image", "depth", "confidence", "normals", "correspondence")


@dataclasses.dataclass(frozen=True)
class FrameInfo:
    """What the host measured about a capture.

    Attributes:
        sequence: the capture's number on its camera, from 1 (a stream that
            drops frames leaves gaps).
        timestamp: when the capture started, seconds since the epoch (time.time()).
        duration: seconds the capture and the reading of its points and image took.
        serial: the device's serial number.
        device: the device's name.
        mode: "x1" or "x2".
        camera: the capturing camera (X2: the left one, whose image colours the points).
        settings: the settings captured with, or None when tarn cannot know
            them (none given to the camera yet, or a settings file it loaded).
        temperatures: degrees Celsius read right after the capture: "projector"
            and "camera" where the device reports them.
        recorded: on a replay device of the simulated library, what the
            recording holds about the frame served: {"frame": its index in
            the recording, then "time", "sequence", "timestamp", "duration"
            and "temperatures" as the recorder measured them, where
            recorded}; None elsewhere.
    """
    sequence: int
    timestamp: float
    duration: float
    serial: str
    device: str
    mode: str
    camera: CameraId
    settings: Optional[CaptureSettings]
    temperatures: Mapping[str, float]
    recorded: Optional[Mapping[str, Any]] = None


_MISSING = object()


class Frame(Resource):
    """The results of one capture; close() (or ``with``) gives them back to
    the library. Arrays read from a frame keep their values after it is
    closed; the frame itself then refuses use."""

    def __init__(self, point_map: PointMap, image: Optional[Image], info: FrameInfo, core: "_CameraCore",
                 keep: Tuple[str, ...]) -> None:
        self._point_map = point_map
        self._images: Dict[CameraId, Optional[Image]] = {info.camera: image}
        self.info = info
        # The camera while it still holds results of this frame; None once the
        # frame has taken them over. Both change under the camera's results lock.
        self._core: Optional["_CameraCore"] = core
        self._kinds = core.kinds  # what the camera holds for it
        self._keep = keep  # what it takes over when the camera captures again
        self._taken: Dict[str, Any] = {}
        self._own(_CloseAll(point_map, self._images, self._taken), "tarn.Frame")

    # The frame's own library objects.
    @property
    def point_map(self) -> PointMap:
        """The frame's point map (tarn.PointMap: .raw, .save, .normals, ...)."""
        self._check_open("Frame.point_map")
        return self._point_map

    @property
    def points(self) -> NDArray[np.float64]:
        """float64 (height, width, 3) millimetres, (0, 0, 0) for no point: the
        point map's memory, no copy."""
        self._check_open("Frame.points")
        return self._point_map.points

    @property
    def normals(self) -> Optional[NDArray[np.float64]]:
        """float64 (height, width, 3) unit normals from the point map, no copy;
        None unless the settings asked for normals (calc_normal)."""
        self._check_open("Frame.normals")
        return self._point_map.normals

    @property
    def image(self) -> Optional[NDArray[np.uint8]]:
        """The capturing camera's image: uint8 (height, width) grey or (height,
        width, 3) BGR, the image's memory, no copy; None when the capture took
        no image (enable_2d_in_capture off)."""
        self._check_open("Frame.image")
        image = self._images[self.info.camera]
        return None if image is None else image.array

    def camera_image(self, camera: Union[CameraId, str]) -> Optional[Image]:
        """The image of one of the device's cameras ("left", "right", "extra"
        or a CameraId) as a tarn.Image; None for a camera this capture did not
        take an image with."""
        self._check_open("Frame.camera_image")
        camera_id = camera if isinstance(camera, CameraId) else CameraId.parse(str(camera).capitalize())
        if camera_id not in self._images:
            image = self._camera_result("image:" + camera_id.value)
            self._images[camera_id] = image if isinstance(image, Image) or image is None else None
        return self._images.get(camera_id)

    # What the camera holds until its next capture.
    @property
    def depth(self) -> NDArray[np.float64]:
        """float64 (height, width): z in millimetres, 0 for no depth. The
        frame's own copy, made the first time it is asked for."""
        self._check_open("Frame.depth")
        return self._camera_result("depth")  # type: ignore[no-any-return]

    @property
    def confidence(self) -> NDArray[np.float64]:
        """float64 (height, width), 0..1 per pixel: the frame's own copy."""
        self._check_open("Frame.confidence")
        return self._camera_result("confidence")  # type: ignore[no-any-return]

    @property
    def correspondence(self) -> Optional[NDArray[np.float64]]:
        """X2: float64 (height, width, 2), the right camera's pixel for each
        left one, -1 where none: the frame's own copy. None in X1 mode."""
        self._check_open("Frame.correspondence")
        return self._camera_result("correspondence")  # type: ignore[no-any-return]

    def _camera_result(self, kind: str) -> Any:
        if kind not in self._kinds:
            return None  # not in this mode, or a camera the device does not have
        taken = self._taken.get(kind, _MISSING)
        if taken is _MISSING:
            core = self._core
            taken = core.result_for(self, kind) if core is not None else self._taken.get(kind, _MISSING)
        if taken is _MISSING:
            raise self.not_kept(kind)
        if isinstance(taken, TarnError):
            raise taken
        return taken

    def not_kept(self, kind: str) -> WrongStateError:
        """The error for a result the frame did not keep."""
        what = kind if ":" not in kind else "%s image" % kind.split(":")[1].lower()
        return WrongStateError("Frame." + kind.split(":")[0], "the frame did not keep its %s (keep was %s), and its "
                               "camera has captured since" % (what, list(self._keep)))

    # Files.
    def save(self, path: PathLike, what: Optional[str] = None) -> None:
        """Writes part of the frame; the suffix decides the format and, unless
        `what` names it, the content:

        - .ply: the points, coloured by the image when there is one (binary, mm);
        - .png, .bmp, .pgm, .ppm, .pnm: the image; .png with what="depth":
          the depth as 16-bit whole millimetres;
        - .tif, .tiff: the depth as 32-bit float millimetres;
        - .npy: one array (what: "points" unless named: "image", "depth",
          "confidence", "normals", "correspondence");
        - .npz: every array the frame has, by those names.

        An unknown suffix is refused. The file appears whole or not at all,
        also when the program is interrupted.
        """
        self._check_open("Frame.save")
        text = path_text(path, "Frame.save")
        kind = suffix(text, SAVE_FORMATS, "Frame.save")
        content = what or SAVE_FORMATS[kind][0]
        if content not in SAVE_FORMATS[kind]:
            raise InvalidArgumentError("Frame.save", "cannot write %s as %s; %s holds %s" % (
                content, kind, kind, " or ".join(SAVE_FORMATS[kind])))
        from . import _frame_files
        _frame_files.save(self, text, kind, content)

    def arrays(self) -> Dict[str, NDArray[Any]]:
        """Every array the frame has, by name (points, image, depth,
        confidence, normals, correspondence), as views or the frame's copies."""
        self._check_open("Frame.arrays")
        found = {name: getattr(self, name) for name in ARRAYS}
        return {name: array for name, array in found.items() if array is not None}

    def close(self) -> None:
        """Gives the frame's library objects back; its arrays keep their values."""
        core = self._core
        if core is None:
            super().close()
            return
        with core.results_lock:  # not while its camera hands it results
            super().close()

    def to_open3d(self, valid_only: bool = False) -> Any:
        """The frame as an Open3D tensor point cloud over the point map's
        memory (see tarn.to_open3d); needs open3d-cpu."""
        self._check_open("Frame.to_open3d")
        from .interop import to_open3d
        return to_open3d(self, valid_only)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "%d x %d" % tuple(self._point_map.size)
        return "<tarn.Frame %d of %s %s, %s>" % (self.info.sequence, self.info.serial, self.info.mode, state)


class _CloseAll:
    """The frame's release: closes its library objects, those taken over from
    the camera too (not the frame itself, which the finalizer must not refer to)."""

    def __init__(self, point_map: PointMap, images: Dict[CameraId, Optional[Image]], taken: Dict[str, Any]) -> None:
        self.point_map, self.images, self.taken = point_map, images, taken

    def __call__(self) -> None:
        self.point_map.close()
        for owned in list(self.images.values()) + list(self.taken.values()):
            if isinstance(owned, Image):
                owned.close()
