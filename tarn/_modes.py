"""What differs between single-camera (X1) and dual-camera (X2) mode: the
module's classes and how their calls name a camera. The camera code is
written once, over these."""
from typing import Any, Callable, Dict, Tuple, Type

import PyTarn

from .settings import CaptureSettings, X1Settings, X2Settings
from .values import CameraId


class Mode:
    """A camera mode as the module shapes it."""

    name: str
    label: str
    raw_class: Any
    settings_class: Type[CaptureSettings]
    # The per-pixel maps that belong to the camera and hold its latest capture.
    camera_maps: Dict[str, Tuple[str, str]]

    def create(self, device: PyTarn.Device, camera_id: CameraId) -> Any:
        raise NotImplementedError

    def cameras(self, camera_id: CameraId, has_extra: bool) -> Tuple[CameraId, ...]:
        """The cameras whose images a capture takes, the capturing one first."""
        raise NotImplementedError

    def image(self, raw: Any, camera_id: CameraId) -> PyTarn.Image:
        raise NotImplementedError

    def per_camera(self, call: Callable[..., Any], camera_id: CameraId, *args: Any) -> Any:
        """Calls a member that X2 asks for a camera and X1 does not."""
        raise NotImplementedError


class X1Mode(Mode):
    name, label, raw_class, settings_class = "x1", "X1", PyTarn.X1, X1Settings
    camera_maps = {"depth": ("GetDepthMap", "DepthMap"), "confidence": ("GetConfidenceMap", "ConfidenceMap")}

    def create(self, device: PyTarn.Device, camera_id: CameraId) -> PyTarn.X1:
        return PyTarn.X1.Create(device, camera_id.to_raw())

    def cameras(self, camera_id: CameraId, has_extra: bool) -> Tuple[CameraId, ...]:
        return (camera_id,)

    def image(self, raw: Any, camera_id: CameraId) -> PyTarn.Image:
        return raw.GetImage()  # type: ignore[no-any-return]

    def per_camera(self, call: Callable[..., Any], camera_id: CameraId, *args: Any) -> Any:
        return call(*args)


class X2Mode(Mode):
    name, label, raw_class, settings_class = "x2", "X2", PyTarn.X2, X2Settings
    camera_maps = {"depth": ("GetDepthMap", "DepthMap"), "confidence": ("GetConfidenceMap", "ConfidenceMap"),
                   "correspondence": ("GetCorrespondMap", "CorrespondMap")}

    def create(self, device: PyTarn.Device, camera_id: CameraId) -> PyTarn.X2:
        return PyTarn.X2.Create(device)

    def cameras(self, camera_id: CameraId, has_extra: bool) -> Tuple[CameraId, ...]:
        return (CameraId.LEFT, CameraId.RIGHT) + ((CameraId.EXTRA,) if has_extra else ())

    def image(self, raw: Any, camera_id: CameraId) -> PyTarn.Image:
        return raw.GetImage(camera_id.to_raw())  # type: ignore[no-any-return]

    def per_camera(self, call: Callable[..., Any], camera_id: CameraId, *args: Any) -> Any:
        return call(camera_id.to_raw(), *args)


MODES: Dict[str, Mode] = {mode.name: mode for mode in (X1Mode(), X2Mode())}
