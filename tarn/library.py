"""The library: started while a Library is open, stopped when the last one closes."""
import threading
import weakref
from typing import Dict, List, Union

import PyTarn

from ._lifetime import Resource
from ._modes import MODES
from .camera import Camera
from .device import Device
from .errors import NotFoundError, UnsupportedError, check, check_result
from .values import CameraId

# Libraries open in this process: SystemInit with the first, SystemShutdown with the last.
_open_count = 0
_open_lock = threading.Lock()


def _start() -> None:
    global _open_count
    with _open_lock:
        if _open_count == 0:
            check(PyTarn.SystemInit(), "SystemInit")
        _open_count += 1


def _stop() -> None:
    global _open_count
    with _open_lock:
        _open_count -= 1
        if _open_count == 0:
            PyTarn.SystemShutdown()


class _Owned:
    """What a Library has opened, released when it closes (without referring
    to the Library object itself)."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.devices: Dict[str, Device] = {}
        self.cameras: "weakref.WeakSet[Camera]" = weakref.WeakSet()

    def forget_device(self, serial: str) -> None:
        with self.lock:
            self.devices.pop(serial, None)

    def release(self) -> None:
        for camera in list(self.cameras):
            camera.close()
        with self.lock:
            devices, self.devices = list(self.devices.values()), {}
        for device in devices:
            device.close()
        _stop()


class Library(Resource):
    """The camera library, started for as long as this object is open (and
    any other Library of the process): a context manager::

        with tarn.Library() as library:
            print(library.devices())
            with library.camera("TSU1280-20417") as camera:
                ...

    Closing it closes the cameras opened through it."""

    def __init__(self) -> None:
        _start()
        self._owned = _Owned()
        self._own(self._owned.release, "tarn.Library")

    @property
    def raw(self) -> object:
        """The PyTarn module, for what tarn does not cover."""
        return PyTarn

    @property
    def version(self) -> str:
        """The camera library's version text."""
        return PyTarn.GetVersion() or ""

    def devices(self) -> List[Device]:
        """The connected devices, found anew (USB and GigE)."""
        self._check_open("Library.devices")
        result, found = PyTarn.SystemListDevices(PyTarn.All)
        check_result(result, "SystemListDevices")
        return [self._known(raw) for raw in found]

    def device(self, serial: str) -> Device:
        """The device with this serial number; NotFoundError naming the devices there are."""
        self._check_open("Library.device")
        if not isinstance(serial, str):
            raise TypeError("a serial number is a str, not %s" % type(serial).__name__)
        with self._owned.lock:
            known = self._owned.devices.get(serial)
        if known is not None and not known.closed:
            return known
        raw = PyTarn.SystemFindDevice(serial)
        if not raw.IsValid():
            found = ", ".join(device.serial for device in self.devices()) or "none"
            raise NotFoundError("SystemFindDevice(%r)" % serial, "no device %r is connected (found: %s)" % (
                serial, found))
        return self._known(raw)

    def _known(self, raw: PyTarn.Device) -> Device:
        # One Device object a device: the library hands out one handle each, and
        # closing one Device object releases it for all.
        device = Device(raw, self._owned.forget_device)
        with self._owned.lock:
            known = self._owned.devices.get(device.serial)
            if known is not None and not known.closed:
                device._finalizer.detach()  # the same handle as known's: not released twice
                return known
            self._owned.devices[device.serial] = device
            return device

    def camera(self, serial: Union[str, Device, None] = None, mode: str = "x1",
               camera: Union[CameraId, str] = CameraId.LEFT) -> Camera:
        """Opens a device as a camera; close it (or use ``with``) to free the device.

        `serial`: the device's serial number or the Device; None takes the first
        device offering the mode. `mode`: "x1" (the projector and one camera) or
        "x2" (both cameras). `camera`: X1's camera, "left", "right" or "extra".
        A device that does not offer the mode fails here, with the library's reason.
        """
        self._check_open("Library.camera")
        if mode not in MODES:
            raise ValueError("mode must be one of %s, not %r" % (", ".join(MODES), mode))
        camera_id = camera if isinstance(camera, CameraId) else CameraId.parse(str(camera).capitalize())
        if mode == "x2" and camera_id is not CameraId.LEFT:
            raise ValueError("an X2 camera uses both cameras: leave camera at its default")
        device = serial if isinstance(serial, Device) else self.device(serial) if serial is not None else \
            self._first_device(mode)
        opened = Camera(self, device, MODES[mode], camera_id)
        self._owned.cameras.add(opened)
        device._opened(opened)
        return opened

    def _first_device(self, mode: str) -> Device:
        found = self.devices()
        for device in found:
            if mode in device.info.modes:
                return device
        raise (UnsupportedError if found else NotFoundError)(
            "Library.camera", "no device offers %s mode (found: %s)" % (
                mode.upper(), ", ".join(device.serial for device in found) or "none"))

    def __repr__(self) -> str:
        return "<tarn.Library%s>" % (" (closed)" if self.closed else "")

