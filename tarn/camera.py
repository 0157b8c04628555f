"""An open camera: captures, streams, settings files and calibration."""
import contextlib
import os
import threading
import time
import weakref
from typing import TYPE_CHECKING, Any, Collection, Dict, Iterator, NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.typing import NDArray

import PyTarn

from ._files import PathLike, path_text
from ._interrupts import InterruptsHeld
from ._lifetime import Resource
from ._modes import Mode
from .containers import Image, PointMap
from .errors import BusyError, ClosedError, InvalidArgumentError, WrongStateError, check, last_error
from .frame import Frame, FrameInfo
from .settings import CaptureSettings
from .values import CameraId, Roi, Size

if TYPE_CHECKING:
    from .device import Device, DeviceInfo
    from .library import Library
    from .stream import Stream, _StreamState

# What a frame may keep of what its camera holds ("images": the other cameras').
KEEP = ("depth", "confidence", "correspondence", "images")

# Every camera core of this process, so that a fork can tell them they are the parent's.
_CORES: "weakref.WeakSet[_CameraCore]" = weakref.WeakSet()


class Intrinsics(NamedTuple):
    """A camera's lens as OpenCV models it: the 3 x 3 camera matrix
    [fx 0 cx; 0 fy cy; 0 0 1] and the distortion (k1, k2, p1, p2, k3)."""
    matrix: NDArray[np.float64]
    distortion: NDArray[np.float64]

    def __eq__(self, other: object) -> bool:
        # Arrays compare element by element: equal when every value is.
        return isinstance(other, Intrinsics) and all(np.array_equal(a, b) for a, b in zip(self, other))

    def __ne__(self, other: object) -> bool:
        return not self == other


class _CameraCore:
    """The library side of a camera, shared by the Camera object, its frames
    and its stream. It never refers to the Camera object, which the garbage
    collector may then take while frames still live."""

    def __init__(self, raw: Any, mode: Mode, info: "DeviceInfo", camera_id: CameraId) -> None:
        self.raw, self.mode, self.info, self.camera_id = raw, mode, info, camera_id
        self.cameras = mode.cameras(camera_id, info.extra_camera)
        # What a capture leaves in the camera for its frame to take over.
        self.kinds = tuple(mode.camera_maps) + tuple("image:" + camera.value for camera in self.cameras[1:])
        self.capture_lock = threading.Lock()  # one capture at a time, and close() after it
        self.results_lock = threading.Lock()  # the latest frame's results in the camera
        self.latest: Optional["weakref.ref[Frame]"] = None
        self.sequence = 0
        # Whether the device serves a recording; None until the first capture tells.
        self.replayed: Optional[bool] = None
        # The settings the camera captures with when given none; None when unknown (a file loaded).
        self.settings: Optional[CaptureSettings] = None
        self._records: Optional[Tuple[CaptureSettings, CaptureSettings, Any]] = None
        self.stream: Optional["_StreamState"] = None
        self.released = False
        self.owner = os.getpid()
        _CORES.add(self)

    def operation(self, member: str) -> str:
        return "%s.%s" % (self.mode.label, member)

    def kept(self, keep: Optional[Collection[str]]) -> Tuple[str, ...]:
        """The results a frame takes over for `keep` (None: all): names of
        KEEP; "images" stands for the other cameras' images."""
        if keep is None:
            return self.kinds
        if isinstance(keep, str) or not all(isinstance(name, str) for name in keep):
            raise TypeError("keep takes a collection of names, as %r" % (KEEP,))
        unknown = sorted(set(keep) - set(KEEP))
        if unknown:
            raise InvalidArgumentError("Camera.capture", "keep names %s; known: %s" % (
                ", ".join(unknown), ", ".join(KEEP)))
        return tuple(kind for kind in self.kinds
                     if kind in keep or (kind.startswith("image:") and "images" in keep))

    # Captures: the caller holds capture_lock.
    def capture(self, settings: Optional[CaptureSettings], keep: Tuple[str, ...]) -> Frame:
        record, used = self._record(settings)
        if settings is not None:
            self.settings = used  # what the camera keeps for a capture without settings
        self._take_over_latest()
        timestamp, start = time.time(), time.perf_counter()
        check(self.raw.Capture(record) if record is not None else self.raw.Capture(), self.operation("Capture"))
        point_map = PointMap(self.raw.GetPointMap(), self.operation("GetPointMap"))
        try:
            image = self._main_image(used)
        except BaseException:
            point_map.close()
            raise
        duration = time.perf_counter() - start
        self.sequence += 1
        info = FrameInfo(self.sequence, timestamp, duration, self.info.serial, self.info.name, self.mode.name,
                         self.camera_id, used, self._temperatures(), self._recorded())
        frame = Frame(point_map, image, info, self, keep)
        with self.results_lock:
            self.latest = weakref.ref(frame)
        return frame

    def capture_2d(self, settings: Optional[CaptureSettings]) -> Image:
        record, _ = self._record(settings)
        self._take_over_latest()
        arguments = (record,) if record is not None else ()
        check(self.mode.per_camera(self.raw.Capture2D, self.camera_id, *arguments), self.operation("Capture2D"))
        return Image(self.mode.image(self.raw, self.camera_id), self.operation("GetImage"))

    def _record(self, settings: Optional[CaptureSettings]) -> Tuple[Any, Optional[CaptureSettings]]:
        """The module record for the settings (None: the camera's own) and the
        settings the frame reports. The record of the last settings is kept:
        a loop capturing with the same settings converts them once."""
        if settings is None:
            return None, self.settings
        if not isinstance(settings, self.mode.settings_class):
            raise TypeError("an %s camera captures with %s, not %s" % (
                self.mode.label, self.mode.settings_class.__name__, type(settings).__name__))
        if self._records is None or self._records[0] != settings:
            # A private copy to compare with, which nobody else can change.
            self._records = (settings.replace(), settings.replace(), settings.to_raw())
        _, reported, record = self._records
        return record, reported

    def _main_image(self, settings: Optional[CaptureSettings]) -> Optional[Image]:
        if settings is not None and not settings.enable_2d_in_capture:
            return None
        raw = self.mode.image(self.raw, self.camera_id)
        if raw.IsValid():
            return Image(raw, self.operation("GetImage"))
        error = last_error(self.operation("GetImage"))
        if settings is None and isinstance(error, WrongStateError):
            return None  # settings from a file that take no image
        raise error

    def _recorded(self) -> Optional[Dict[str, Any]]:
        """On a replay device, what its recording holds about the frame just served."""
        if self.replayed is False:
            return None
        from . import sim  # loads only what the simulated library needs
        served = sim.recorded_capture(self.raw) if sim.is_simulated() else None
        self.replayed = served is not None
        return served

    def _temperatures(self) -> Dict[str, float]:
        """What the device reports (32-bit values, shown by their shortest decimals)."""
        found = {}
        ok, projector = self.raw.GetProjectorTemperature()
        if ok:
            found["projector"] = float(repr(np.float32(projector)))
        ok, camera = self.mode.per_camera(self.raw.GetCameraTemperature, self.camera_id,
                                          PyTarn.CameraTempSelector_Camera)
        if ok:
            found["camera"] = float(repr(np.float32(camera)))
        return found

    # Results the camera holds for its latest frame.
    def _take_over_latest(self) -> None:
        with self.results_lock:
            frame = self.latest() if self.latest is not None else None
            self.latest = None
            if frame is not None and frame._core is self:
                if not frame.closed:
                    for kind in frame._keep:
                        if kind not in frame._taken:
                            frame._taken[kind] = self._fetch(kind)
                frame._core = None

    def result_for(self, frame: Frame, kind: str) -> Any:
        """A result of the frame, fetched from the camera while the frame is
        its latest (a kind the camera holds)."""
        with self.results_lock:
            if kind in frame._taken:
                return frame._taken[kind]
            if frame._core is not self:  # the camera has captured again
                return frame.not_kept(kind)
            frame._taken[kind] = self._fetch(kind)
            return frame._taken[kind]

    def _fetch(self, kind: str) -> Any:
        """A copy of a camera-held result, or the TarnError of fetching it."""
        if kind.startswith("image:"):
            camera_id = CameraId.parse(kind[len("image:"):])
            raw = self.mode.image(self.raw, camera_id)
            if raw.IsValid():
                return Image(raw, self.operation("GetImage"))
            error = last_error(self.operation("GetImage(%s)" % camera_id.value))
            return None if isinstance(error, WrongStateError) and "no image" in error.message else error
        getter, _ = self.mode.camera_maps[kind]
        camera_map = getattr(self.raw, getter)()
        if not camera_map.IsValid():
            return last_error(self.operation(getter))
        return np.array(camera_map)

    def save_depth(self, frame: Frame, path: str, as_float: bool) -> bool:
        """Writes the depth through the library while the camera's map still
        holds the frame's capture; False when it no longer does."""
        with self.results_lock:
            if frame._core is not self:
                return False
            depth_map = self.raw.GetDepthMap()
            check(depth_map.IsValid(), self.operation("GetDepthMap"))
            check(depth_map.SaveDepthMap(path, as_float), "DepthMap.SaveDepthMap(%r)" % path)
            return True

    def release(self) -> None:
        """Stops the stream, hands the latest frame its results, closes and destroys the camera."""
        stream = self.stream
        if stream is not None:
            stream.stop()
        with self.capture_lock:
            if self.released:
                return
            self._take_over_latest()
            self.released = True
            if self.owner == os.getpid():  # a forked child cannot use the parent's camera
                self.raw.Close()
                self.mode.raw_class.Destroy(self.raw)


def _after_fork_in_child() -> None:
    # Locks another thread of the parent held stay held in the child: new ones.
    for core in list(_CORES):
        core.capture_lock, core.results_lock = threading.Lock(), threading.Lock()
        core.stream = None


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


class Camera(Resource):
    """A device opened in single-camera (X1) or dual-camera (X2) mode; made by
    Library.camera(). One capture at a time: a camera used from a second
    thread at once, or while it streams, raises BusyError."""

    def __init__(self, library: "Library", device: "Device", mode: Mode, camera_id: CameraId) -> None:
        self.library, self.device, self.mode = library, device, mode.name
        raw = mode.create(device.raw, camera_id)
        check(raw.IsValid(), "%s.Create(%s)" % (mode.label, device.serial))
        if not raw.Open():
            error = last_error("%s.Open(%s)" % (mode.label, device.serial))
            mode.raw_class.Destroy(raw)
            raise error
        self._core = _CameraCore(raw, mode, device.info, camera_id)
        self._own(self._core.release, "tarn.Camera %s (%s)" % (device.serial, mode.name))

    @property
    def raw(self) -> Any:
        """The PyTarn.X1 or PyTarn.X2 camera, for what tarn does not cover."""
        self._check_open("Camera.raw")
        return self._core.raw

    @property
    def serial(self) -> str:
        """The device's serial number."""
        return self.device.serial

    @property
    def camera(self) -> CameraId:
        """The capturing camera (X2: the left one, the points' reference)."""
        return self._core.camera_id

    @property
    def settings(self) -> Optional[CaptureSettings]:
        """The settings the camera captures with when capture() is given none:
        the last ones given; None before any, and after load_settings()."""
        return self._core.settings

    @contextlib.contextmanager
    def _exclusive(self, operation: str) -> Iterator[_CameraCore]:
        """The camera for one call at a time; BusyError for a second thread."""
        core = self._acquire(operation)
        try:
            yield core
        finally:
            core.capture_lock.release()

    def _acquire(self, operation: str) -> _CameraCore:
        self._check_open(operation)
        core = self._core
        if core.owner != os.getpid():
            raise WrongStateError(operation, "the camera was opened by process %d; open it again in this one"
                                  % core.owner)
        if core.stream is not None:
            raise BusyError(operation, "the camera is streaming; close the stream first")
        if not core.capture_lock.acquire(blocking=False):
            raise BusyError(operation, "the camera is capturing in another thread: one capture at a time (a "
                                       "camera for each thread, or stream() to hand frames between threads)")
        if core.released:
            core.capture_lock.release()
            raise self._closed(operation)
        return core

    def _closed(self, operation: str) -> ClosedError:
        return ClosedError(operation, "the %s is closed" % self._description)

    def capture(self, settings: Optional[CaptureSettings] = None, keep: Optional[Collection[str]] = None) -> Frame:
        """Captures in 3D and returns the frame: points, image, depth, ... and
        info. `settings`: X1Settings or X2Settings for the camera's mode; None
        captures with the camera's own (the last given, or a loaded file's).

        `keep`: what the frame takes over from the camera if it is still open
        when the camera captures again (a copy each): names among "depth",
        "confidence", "correspondence", "images" (the other cameras'); None,
        the default, keeps all. Until then every result can be asked for."""
        core = self._acquire("Camera.capture")  # the lock by hand: captures are the hot path
        try:
            kept = core.kept(keep)
            with InterruptsHeld() as interrupts:
                frame = core.capture(settings, kept)
        finally:
            core.capture_lock.release()
        if interrupts.pending:  # Ctrl-C during the capture: the frame is given back, then the interrupt
            frame.close()
            interrupts.deliver()
        return frame

    def capture_2d(self, settings: Optional[CaptureSettings] = None) -> Image:
        """Captures only the capturing camera's 2D image."""
        with self._exclusive("Camera.capture_2d") as core, InterruptsHeld() as interrupts:
            image = core.capture_2d(settings)
        if interrupts.pending:
            image.close()
            interrupts.deliver()
        return image

    def stream(self, settings: Optional[CaptureSettings] = None, count: Optional[int] = None, *,
               queue_size: int = 2, when_full: str = "wait", keep: Optional[Collection[str]] = None) -> "Stream":
        """Captures in a thread of its own and yields the frames in order.

        `count`: frames to capture (None: until the stream is closed).
        `queue_size`: frames captured ahead of the consumer at most.
        `when_full`: "wait" (the capture thread waits for the consumer: every
        frame arrives) or "drop_oldest" (the oldest waiting frame is given
        back to make room: the consumer gets the newest).
        `keep`: as for capture(); a stream's frames are still open when the
        camera captures the next, so each takes over what it keeps: keep
        only what the consumer reads (keep=() for points and image alone).

        Iterate it, best in a with statement; an error of the capture thread is
        raised in the consumer after the frames before it, and breaking out
        (an exception, Ctrl-C) stops the thread and gives back the frames not
        consumed.
        """
        from .stream import Stream
        with self._exclusive("Camera.stream") as core:
            return Stream(self, core, settings, count, queue_size, when_full, core.kept(keep))

    # Calibration.
    @property
    def resolution(self) -> Size:
        """The capturing camera's resolution."""
        self._check_open("Camera.resolution")
        ok, size = self._core.raw.GetCameraResolution()
        check(ok, self._core.operation("GetCameraResolution"))
        return Size.from_raw(size)

    def intrinsics(self, camera: Optional[Union[CameraId, str]] = None) -> Intrinsics:
        """The lens of the capturing camera (X2: of `camera`, default left)."""
        self._check_open("Camera.intrinsics")
        core = self._core
        ok, matrix, distortion = core.mode.per_camera(core.raw.GetIntrinsicParameters, self._camera_id(camera))
        check(ok, core.operation("GetIntrinsicParameters"))
        return Intrinsics(np.array(matrix, dtype=np.float64).reshape(3, 3), np.array(distortion, dtype=np.float64))

    def extrinsics(self, camera: Optional[Union[CameraId, str]] = None) -> NDArray[np.float64]:
        """The 4 x 4 transform from the camera's frame into the device's
        reference frame (the left camera's: the identity for it)."""
        self._check_open("Camera.extrinsics")
        core = self._core
        ok, matrix = core.mode.per_camera(core.raw.GetExtrinsicMatrix, self._camera_id(camera))
        check(ok, core.operation("GetExtrinsicMatrix"))
        return np.array(matrix, dtype=np.float64).reshape(4, 4)

    def _camera_id(self, camera: Optional[Union[CameraId, str]]) -> CameraId:
        if camera is None:
            return self._core.camera_id
        return camera if isinstance(camera, CameraId) else CameraId.parse(str(camera).capitalize())

    # Settings kept by the library.
    def save_settings(self, path: PathLike) -> None:
        """Writes the camera's settings (last capture options, custom
        transformation, white balance, bandwidth) to the library's own
        settings file."""
        text = path_text(path, "Camera.save_settings")
        with self._exclusive("Camera.save_settings") as core:
            check(core.raw.SaveSettingToFile(text), core.operation("SaveSettingToFile(%r)" % text))

    def load_settings(self, path: PathLike) -> None:
        """Loads a settings file of the library's; the next capture() without
        settings uses them."""
        text = path_text(path, "Camera.load_settings")
        with self._exclusive("Camera.load_settings") as core:
            check(core.raw.LoadSettingFromFile(text), core.operation("LoadSettingFromFile(%r)" % text))
            core.settings, core._records = None, None

    def store_settings(self, settings: CaptureSettings) -> None:
        """Stores the settings with the device (kept across processes)."""
        with self._exclusive("Camera.store_settings") as core:
            record, _ = core._record(settings)
            check(core.raw.SaveCaptureOptionParameters(record), core.operation("SaveCaptureOptionParameters"))

    def stored_settings(self) -> CaptureSettings:
        """The settings stored with the device."""
        with self._exclusive("Camera.stored_settings") as core:
            ok, record = core.raw.LoadCaptureOptionParameters()
            check(ok, core.operation("LoadCaptureOptionParameters"))
            return core.mode.settings_class.from_raw(record)

    def auto_settings(self, settings: Optional[CaptureSettings] = None, roi: Optional[Roi] = None,
                      hdr: bool = False) -> CaptureSettings:
        """Settings the camera proposes after looking at the scene in the region
        (default: the whole image): the exposure, or with hdr=True an HDR table,
        starting from `settings` (default: the defaults)."""
        with self._exclusive("Camera.auto_settings") as core:
            start = settings if settings is not None else core.mode.settings_class()
            record, _ = core._record(start)
            call = core.raw.GetAutoHdrCaptureSetting if hdr else core.raw.GetAutoCaptureSetting
            ok, proposed = call(record, (roi or Roi()).to_raw())
            check(ok, core.operation("GetAutoHdrCaptureSetting" if hdr else "GetAutoCaptureSetting"))
            return core.mode.settings_class.from_raw(proposed)

    def __repr__(self) -> str:
        return "<tarn.Camera %s %s%s>" % (self.serial, self.mode, " (closed)" if self.closed else "")

