"""tarn: the Python SDK of Tarn 3D cameras, on top of the PyTarn module::

    import tarn

    with tarn.Library() as library:
        print(library.devices())
        with library.camera("TSU1280-20417", mode="x1") as camera:
            settings = tarn.X1Settings(exposure_time_3d=20)
            with camera.capture(settings) as frame:
                xyz = frame.points            # (H, W, 3) float64 mm, no copy
                frame.save("scan.ply")        # the suffix decides
                print(frame.info)
            for frame in camera.stream(settings, count=100):
                with frame:
                    ...

Library failures raise TarnError subclasses; everything that holds library
resources has close() and works in a with statement, and is released by the
garbage collector when dropped (with a ResourceWarning); every object that
wraps a PyTarn one exposes it as .raw; check(ok, operation) turns a raw
call's failure into the same exceptions.
"""
from .camera import Camera, Intrinsics
from .containers import Image, PointMap
from .device import Device, DeviceInfo, NetworkConfig
from .errors import (BusyError, ClosedError, FormatError, InternalError, InvalidArgumentError, InvalidHandleError,
                     IoError, NotFoundError, NotInitializedError, OutOfMemoryError, SimulatedError, TarnError,
                     TimeoutError, UnsupportedError, WrongStateError, check, check_result, last_error)
from .frame import Frame, FrameInfo
from .interop import bgr, to_open3d
from .library import Library
from .settings import CaptureSettings, X1Settings, X2Settings
from .stream import Stream
from .values import CameraId, CaptureMode, ProjectorColor, Roi, Size, Smoothness

# The simulated library's controls and hand-eye calibration: submodules,
# reachable as tarn.sim and tarn.hand_eye (nothing loads until first used).
from . import hand_eye, sim

__all__ = [
    "BusyError", "Camera", "CameraId", "CaptureMode", "CaptureSettings", "ClosedError", "Device", "DeviceInfo",
    "FormatError", "Frame", "FrameInfo", "Image", "InternalError", "Intrinsics", "InvalidArgumentError",
    "InvalidHandleError", "IoError", "Library", "NetworkConfig", "NotFoundError", "NotInitializedError",
    "OutOfMemoryError", "PointMap", "ProjectorColor", "Roi", "SimulatedError", "Size", "Smoothness", "Stream",
    "TarnError", "TimeoutError", "UnsupportedError", "WrongStateError", "X1Settings", "X2Settings", "bgr",
    "check", "check_result", "hand_eye", "last_error", "sim", "to_open3d",
]
