"""Capture settings as plain values: X1Settings and X2Settings.

Each class names every field of the module's options record once (the class
body below is the one table of them: kind, limits, help); defaults come from
the module's own records, and checking, conversion to and from the record,
dict, JSON and YAML all walk that table. A value is checked when it is set,
with an exception naming the field and its limits; what depends on the device
(its exposure range, the capture modes it offers, the region on its sensor)
the camera checks when it captures, and its refusal names the field too.
"""
import dataclasses
import json
from typing import TYPE_CHECKING, Any, Callable, ClassVar, Dict, Mapping, Tuple, Type, TypeVar

import PyTarn

from ._fields import INT32_MAX, UINT32_MAX, Choice, Flag, Declared, Integer, Kind, Real, Region, Table, describe, setting
from .errors import InvalidArgumentError
from .presets import PRESETS
from .values import CameraId, CaptureMode, ProjectorColor, Roi, Smoothness

S = TypeVar("S", bound="CaptureSettings")
C = TypeVar("C", bound=type)

INF = float("inf")


def _record_defaults(record_type: Callable[[], Any]) -> Callable[[C], C]:
    """Turns each setting() of the class body into a dataclass field whose
    default is the value of a new module record of `record_type`."""
    def decorate(cls: C) -> C:
        record = record_type()
        for name, value in list(vars(cls).items()):
            if isinstance(value, Declared):
                default = value.kind.read(record, name)
                if isinstance(value.kind, Table):
                    value.kind.default = default
                setattr(cls, name, dataclasses.field(default=default,
                                                     metadata={"kind": value.kind, "help": value.help}))
        return cls
    return decorate


_KINDS: Dict[type, Dict[str, Kind]] = {}


def _kinds(cls: type) -> Dict[str, Kind]:
    """The kind of each field of a settings class, by name, in field order."""
    kinds = _KINDS.get(cls)
    if kinds is None:
        kinds = _KINDS[cls] = {field.name: field.metadata["kind"] for field in dataclasses.fields(cls)}
    return kinds


@dataclasses.dataclass(repr=False)
@_record_defaults(PyTarn.X1_CaptureOptions)
class CaptureSettings:
    """What the two modes' settings share; use X1Settings or X2Settings."""

    RECORD: ClassVar[Callable[[], Any]]
    MODE: ClassVar[str]

    exposure_time_3d: int = setting(Integer(1, INT32_MAX, "ms"), "exposure of each projected pattern")
    gain_3d: float = setting(Real(0, INF, "dB", single=True), "gain of the pattern images: brighter, noisier")
    gamma_3d: float = setting(Real(0, INF, single=True), "gamma of the pattern images")
    projector_brightness: int = setting(Integer(1, 255), "projector brightness")
    capture_mode: CaptureMode = setting(Choice(CaptureMode), "pattern sequence: time against noise")
    scan_times: int = setting(Integer(1, INT32_MAX), "scans averaged: noise falls by its square root")
    hdr_exposure_times: int = setting(Integer(0, 3), "HDR exposures used from the tables (0: no HDR)")
    hdr_exposure_time_content: Tuple[int, int, int] = setting(
        Table(Integer(3, 100, "ms"), "GetHDRExposureTimeContent", "SetHDRExposureTimeContent"), "HDR exposures")
    hdr_gain_content: Tuple[float, float, float] = setting(
        Table(Real(0, 20, "dB", single=True), "GetHDRGainContent", "SetHDRGainContent"), "HDR gains")
    hdr_projector_brightness_content: Tuple[int, int, int] = setting(
        Table(Integer(1, 240), "GetHDRProjectorBrightnessContent", "SetHDRProjectorBrightnessContent"),
        "HDR projector brightness")
    exposure_time_2d: int = setting(Integer(1, INT32_MAX, "ms"), "exposure of the 2D image")
    gain_2d: float = setting(Real(0, INF, "dB", single=True), "gain of the 2D image")
    gamma_2d: float = setting(Real(0, INF, single=True), "gamma of the 2D image")
    use_projector_capturing_2d_image: bool = setting(Flag(), "light the 2D image with the projector")
    enable_2d_in_capture: bool = setting(Flag(), "take the 2D image with each 3D capture")
    roi: Roi = setting(Region(), "region of interest in pixels, all zero for the whole image")
    light_contrast_threshold: int = setting(Integer(0, 255), "pixels of lower pattern contrast (grey levels) get no point")
    reflection_filter_threshold: int = setting(Integer(0, 255), "drop points lit by reflections (0: off)")
    confidence_threshold: float = setting(Real(0, 1), "drop points measured with less confidence")
    use_auto_noise_removal: bool = setting(Flag(), "scale the noise-removal distance with the pixel footprint")
    noise_removal_distance: float = setting(Real(0, INF, "mm"), "points closer than this join a cluster")
    noise_removal_point_number: int = setting(Integer(0, INT32_MAX), "drop clusters of fewer points")
    smoothness: Smoothness = setting(Choice(Smoothness), "edge-preserving smoothing of the depths")
    smooth_sigma: float = setting(Real(0, INF, "px"), "sigma of the smoothing, per level")
    use_auto_bilateral_filter: bool = setting(Flag(), "choose the bilateral filter's sigmas automatically")
    bilateral_filter_kernal_size: int = setting(Integer(0, INT32_MAX, "px"), "bilateral filter kernel (0: off)")
    bilateral_filter_depth_sigma: float = setting(Real(0, INF, "mm"), "bilateral filter depth sigma")
    bilateral_filter_space_sigma: float = setting(Real(0, INF, "px"), "bilateral filter space sigma")
    downsample_distance: float = setting(Real(0, INF, "mm"), "keep about one point per distance (0: all)")
    calc_normal: bool = setting(Flag(), "estimate a normal for every point")
    calc_normal_radius: int = setting(Integer(1, UINT32_MAX, "px"), "neighbourhood of the normal estimate")

    if not TYPE_CHECKING:  # hidden from type checkers, which then check field names and types themselves
        def __setattr__(self, name: str, value: Any) -> None:
            kind = _kinds(type(self)).get(name)
            if kind is None:
                raise AttributeError("%s has no field %r" % (type(self).__name__, name))
            object.__setattr__(self, name, kind.check(type(self).__name__, name, value))

    def __repr__(self) -> str:
        """The fields that differ from the defaults: X1Settings(exposure_time_3d=20)."""
        changed = ["%s=%r" % (field.name, getattr(self, field.name)) for field in dataclasses.fields(self)
                   if getattr(self, field.name) != field.default]
        return "%s(%s)" % (type(self).__name__, ", ".join(changed))

    def replace(self: S, **changes: Any) -> S:
        """A copy with these fields changed."""
        return dataclasses.replace(self, **changes)

    # The module's record.
    def to_raw(self) -> Any:
        """A new module options record (PyTarn.X1_CaptureOptions or
        X2_CaptureOptions) holding these values."""
        record = type(self).RECORD()
        for name, kind in _kinds(type(self)).items():
            kind.write(record, name, getattr(self, name))
        return record

    @classmethod
    def from_raw(cls: Type[S], record: Any) -> S:
        """The values of a module options record of this mode."""
        if not isinstance(record, cls.RECORD):  # type: ignore[arg-type]
            raise TypeError("%s.from_raw takes a PyTarn.%s, not %s" % (
                cls.__name__, cls.RECORD.__name__, type(record).__name__))
        return cls(**{name: kind.read(record, name) for name, kind in _kinds(cls).items()})

    # Plain data.
    def to_dict(self) -> Dict[str, Any]:
        """Every field as JSON and YAML write it: enumerations by name
        ("Normal"), the ROI as a dict, HDR tables as lists."""
        return {name: kind.to_plain(getattr(self, name)) for name, kind in _kinds(type(self)).items()}

    @classmethod
    def from_dict(cls: Type[S], data: Mapping[str, Any]) -> S:
        """Settings from a dict like to_dict()'s; fields left out keep their
        defaults, and an unknown key is refused (a typo must not pass)."""
        if not isinstance(data, Mapping):
            raise TypeError("%s.from_dict takes a mapping, not %s" % (cls.__name__, type(data).__name__))
        unknown = sorted(set(data) - set(_kinds(cls)))
        if unknown:
            raise InvalidArgumentError(cls.__name__, "no such field: %s" % ", ".join(map(str, unknown)))
        return cls(**data)

    def to_json(self, indent: int = 2) -> str:
        """The settings as JSON text (to_dict())."""
        return json.dumps(self.to_dict(), indent=indent)

    @classmethod
    def from_json(cls: Type[S], text: str) -> S:
        """Settings from JSON text (from_dict())."""
        return cls.from_dict(json.loads(text))

    def to_yaml(self) -> str:
        """The settings as YAML text; needs PyYAML."""
        return str(_yaml().safe_dump(self.to_dict(), sort_keys=False))

    @classmethod
    def from_yaml(cls: Type[S], text: str) -> S:
        """Settings from YAML text; needs PyYAML."""
        return cls.from_dict(_yaml().safe_load(text))

    # Presets.
    @classmethod
    def preset(cls: Type[S], name: str) -> S:
        """Named starting points to tune from (presets(): what each trades)."""
        try:
            chosen = PRESETS[name]
        except KeyError:
            raise InvalidArgumentError(cls.__name__, "no preset %r; one of %s" % (name, ", ".join(PRESETS))) from None
        return cls.from_dict(chosen.changes(cls.MODE))

    @staticmethod
    def presets() -> Dict[str, str]:
        """The presets' names, each with what it trades."""
        return {name: preset.summary for name, preset in PRESETS.items()}


def _yaml() -> Any:
    try:
        import yaml
    except ImportError:
        raise ImportError("YAML settings need PyYAML: pip install PyYAML") from None
    return yaml


@dataclasses.dataclass(repr=False)
@_record_defaults(PyTarn.X1_CaptureOptions)
class X1Settings(CaptureSettings):
    """Capture settings of a camera in single-camera (X1) mode."""

    RECORD = PyTarn.X1_CaptureOptions
    MODE = "x1"

    hdr_scan_times_content: Tuple[int, int, int] = setting(
        Table(Integer(2, 4), "GetHDRScanTimesContent", "SetHDRScanTimesContent"), "HDR scans per exposure")
    transform_to_camera: bool = setting(Flag(), "points in the capturing camera's frame, else the device's")
    truncate_z_min: float = setting(Real(-INF, INF, "mm"), "drop points nearer than this z")
    truncate_z_max: float = setting(Real(-INF, INF, "mm"), "drop points farther than this z")
    phase_filter_range: int = setting(Integer(0, 100), "drop points far from their neighbours' median (0: off)")
    filter_range: int = setting(Integer(0, 100), "drop points with few close neighbours (0: off)")


@dataclasses.dataclass(repr=False)
@_record_defaults(PyTarn.X2_CaptureOptions)
class X2Settings(CaptureSettings):
    """Capture settings of a camera in dual-camera (X2) mode."""

    RECORD = PyTarn.X2_CaptureOptions
    MODE = "x2"

    hdr_scan_times_content: Tuple[int, int, int] = setting(
        Table(Integer(1, 8), "GetHDRScanTimesContent", "SetHDRScanTimesContent"), "HDR scans per exposure")
    transform_to_camera: CameraId = setting(Choice(CameraId), "the camera whose frame the points are in")
    projector_color: ProjectorColor = setting(Choice(ProjectorColor), "colour of the projected patterns")
    edge_noise_reduction_threshold: int = setting(Integer(0, 255), "drop mixed pixels at depth edges (0: off)")
    pointcloud_completion: bool = setting(Flag(), "fill gaps of 1-2 pixels between agreeing points")
    correspond2d: bool = setting(Flag(), "keep every match in the correspondence map, not only those with a point")
    line_scanner_scan_time_ms: int = setting(Integer(1, INT32_MAX, "ms"), "fixed line scan: time of a full frame")
    line_scanner_exposure_time_us: int = setting(Integer(1, INT32_MAX, "us"), "fixed line scan: laser exposure")
    line_scanner_min_distance: int = setting(Integer(0, INT32_MAX, "mm"), "fixed line scan: nearest (0: none)")
    line_scanner_max_distance: int = setting(Integer(0, INT32_MAX, "mm"), "fixed line scan: farthest (0: none)")
    line_scanner_laser_position: int = setting(Integer(0, 65535), "fixed line scan: laser on the baseline")
    line_scanner_brightness_threshold: int = setting(Integer(0, 255), "fixed line scan: dimmer lines give no point")


def _field_help(cls: Type[CaptureSettings]) -> str:
    lines = ["",
             "Every field of the module's %s, the HDR tables included, checked as it is" % cls.RECORD.__name__,
             "set. Compare with ==, copy with replace(), convert with to_dict(), to_json(),",
             "to_yaml() and back, to_raw() and from_raw(); presets() names starting points.",
             "",
             "Fields (name: help (limits); default):"]
    for field in dataclasses.fields(cls):
        lines.append("    %s: %s" % (field.name, describe(field.metadata["kind"], field.metadata["help"],
                                                           field.default)))
    return "\n".join(lines)


for _settings_class in (X1Settings, X2Settings):
    _settings_class.__doc__ = (_settings_class.__doc__ or "") + "\n" + _field_help(_settings_class)
