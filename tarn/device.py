"""Devices as discovery finds them: a readable description, network
settings, and the handle the library keeps for each while it runs."""
import dataclasses
import functools
import weakref
from typing import Any, NamedTuple, Optional, Tuple

import PyTarn

from ._lifetime import Resource
from .errors import check, last_error
from .values import CaptureMode, ProjectorColor

# The network parts of a GigE device, by the names tarn uses.
NETWORK_PARTS = {"light_machine": "NetworkDevice_LightMachine", "left_camera": "NetworkDevice_LeftCamera",
                 "right_camera": "NetworkDevice_RightCamera", "extra_camera": "NetworkDevice_ExtraCamera"}


def _flags(enumeration: Any, bits: Any) -> Tuple[Any, ...]:
    return tuple(member for member in enumeration if int(member.to_raw()) & int(bits))


@dataclasses.dataclass(frozen=True)
class DeviceInfo:
    """What a device says about itself (the module's DeviceInfo, as plain values)."""
    serial: str
    name: str
    port: str
    port_type: str
    factory_date: str
    board_model: int
    modes: Tuple[str, ...]
    capture_modes: Tuple[CaptureMode, ...]
    projector_colors: Tuple[ProjectorColor, ...]
    working_distance_mm: Tuple[int, int]
    extra_camera: bool
    protective_cover: bool

    @classmethod
    def from_raw(cls, info: PyTarn.DeviceInfo) -> "DeviceInfo":
        """The values of the module's record."""
        modes = tuple(mode for mode, offered in (("x1", info.support_x1), ("x2", info.support_x2)) if offered)
        port_type = {int(PyTarn.PortType_USB): "USB", int(PyTarn.PortType_GIGE): "GigE"}.get(int(info.type), "none")
        return cls(info.sn, info.name, info.port, port_type, info.factroydate, info.boardmodel, modes,
                   _flags(CaptureMode, info.support_capture_mode), _flags(ProjectorColor, info.support_color),
                   (info.workingdist_near_mm, info.workingdist_far_mm), info.support_extra,
                   info.support_protective_cover)


class NetworkConfig(NamedTuple):
    """A network part's settings: "DHCP" or "STATIC", addresses as text, and the MTU."""
    type: str
    ip: str
    netmask: str
    gateway: str
    mtu: int


class Device(Resource):
    """A connected device, as Library.devices() and Library.device() give it.

    The library keeps one handle a device while it runs; the Library owns the
    Device objects and releases them when it closes. close() releases the
    handle early (the next discovery hands out a new one), after closing the
    cameras opened on the device, which cannot work without it."""

    def __init__(self, raw: PyTarn.Device, forget: Optional[Any] = None) -> None:
        ok, info = raw.GetDeviceInfo()
        check(ok, "Device.GetDeviceInfo")
        self._raw = raw
        self.info = DeviceInfo.from_raw(info)
        self._cameras: "weakref.WeakSet[Resource]" = weakref.WeakSet()
        # Owned by the library, which the program closes: no warning when collected.
        self._own(functools.partial(_release_device, raw, self._cameras, forget, self.info.serial), "tarn.Device",
                  warn=False)

    def _opened(self, camera: Resource) -> None:
        """Notes a camera opened on the device, closed before the device is."""
        self._cameras.add(camera)

    @property
    def raw(self) -> PyTarn.Device:
        """The PyTarn.Device, for what tarn does not cover."""
        self._check_open("Device.raw")
        return self._raw

    @property
    def serial(self) -> str:
        """The serial number."""
        return self.info.serial

    @property
    def name(self) -> str:
        """The device's name."""
        return self.info.name

    @property
    def firmware_matches(self) -> bool:
        """Whether the device's firmware matches the library."""
        self._check_open("Device.firmware_matches")
        return bool(self._raw.IsFirmwareMatch())

    def network_parts(self) -> Tuple[str, ...]:
        """The names of the device's network parts (none on USB)."""
        if self.info.port_type != "GigE":
            return ()
        return tuple(name for name in NETWORK_PARTS if name != "extra_camera" or self.info.extra_camera)

    def network_config(self, part: str) -> NetworkConfig:
        """The settings of a network part ("light_machine", "left_camera",
        "right_camera", "extra_camera")."""
        self._check_open("Device.network_config")
        if part not in NETWORK_PARTS:
            raise ValueError("part must be one of %s, not %r" % (", ".join(NETWORK_PARTS), part))
        kind, ip, netmask, gateway, mtu = self._raw.GetNetworkConfig(getattr(PyTarn, NETWORK_PARTS[part]))
        if mtu <= 0:  # the call reports no status: a failed read leaves the MTU 0
            raise last_error("Device.GetNetworkConfig(%s)" % part)
        texts = [value.decode(errors="replace") for value in (ip, netmask, gateway)]
        return NetworkConfig(kind.name.split("_", 1)[1], texts[0], texts[1], texts[2], mtu)

    def describe(self) -> str:
        """A summary in lines of text, as the module's Device.Print writes it
        to C's stdout; this one is a Python string to print or log."""
        info = self.info
        rows = [
            ("port", "%s %s" % (info.port_type, info.port)),
            ("factory date", info.factory_date),
            ("board model", str(info.board_model)),
            ("cameras", ("left + right" if "x2" in info.modes else "left") + (" + extra" if info.extra_camera else "")),
            ("modes", ", ".join(mode.upper() for mode in info.modes) or "none"),
            ("capture modes", ", ".join(mode.value for mode in info.capture_modes) or "none"),
            ("projector colours", ", ".join(colour.value for colour in info.projector_colors) or "none"),
            ("working distance", "%d .. %d mm" % info.working_distance_mm),
            ("protective cover", "yes" if info.protective_cover else "no"),
        ]
        if not self.closed:
            rows.append(("firmware matches", "yes" if self.firmware_matches else "no"))
            for part in self.network_parts():
                config = self.network_config(part)
                address = "DHCP" if config.type == "DHCP" else "static %s / %s via %s" % (
                    config.ip, config.netmask, config.gateway)
                rows.append((part.replace("_", " "), "%s, MTU %d" % (address, config.mtu)))
        lines = ["Device %s (%s)" % (info.serial, info.name)]
        lines += ["  %-18s %s" % (label + ":", value) for label, value in rows]
        return "\n".join(lines)

    def __str__(self) -> str:
        return "%s (%s) on %s %s" % (self.name, self.serial, self.info.port_type, self.info.port)

    def __repr__(self) -> str:
        return "Device(serial=%r, name=%r, port=%r, modes=%r%s)" % (
            self.serial, self.name, "%s %s" % (self.info.port_type, self.info.port), self.info.modes,
            ", closed" if self.closed else "")


def _release_device(raw: PyTarn.Device, cameras: "weakref.WeakSet[Resource]", forget: Optional[Any],
                    serial: str) -> None:
    for camera in list(cameras):
        camera.close()
    if forget is not None:
        forget(serial)
    PyTarn.Device.Destroy(raw)

