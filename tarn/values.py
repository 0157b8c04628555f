"""Small value records and the library's enumerations as plain Python
values: readable, comparable, hashable, and convertible to and from the
module's own records."""
import enum
from typing import Any, NamedTuple, Type, TypeVar

import PyTarn

E = TypeVar("E", bound="LibraryEnum")


class LibraryEnum(enum.Enum):
    """An enumeration of the library; each value is the library's member name
    without its prefix ("Normal" for CaptureMode_Normal), as settings files
    write it."""

    def to_raw(self) -> Any:
        """The module's member (PyTarn.CaptureMode_Normal for CaptureMode.NORMAL)."""
        return getattr(PyTarn, _RAW_PREFIXES[type(self).__name__] + self.value)

    @classmethod
    def from_raw(cls: Type[E], member: Any) -> E:
        """The member for a module member or its integer value. Members that
        share a value (CameraID_0 and CameraID_Left) give the same one."""
        for item in cls:
            if int(item.to_raw()) == int(member):
                return item
        raise ValueError("%d is no %s" % (int(member), cls.__name__))

    @classmethod
    def parse(cls: Type[E], value: Any) -> E:
        """A member from itself or its value text ("Normal"); ValueError
        listing the accepted texts otherwise."""
        if isinstance(value, cls):
            return value
        for item in cls:
            if value == item.value:
                return item
        raise ValueError("%r is no %s; one of %s" % (value, cls.__name__, ", ".join(item.value for item in cls)))

    def __repr__(self) -> str:
        return "%s.%s" % (type(self).__name__, self.name)


class CaptureMode(LibraryEnum):
    """The pattern sequence a 3D capture projects: more patterns take longer
    and measure with less noise (see the user guide's Cameras)."""
    FAST = "Fast"
    NORMAL = "Normal"
    ULTRA = "Ultra"
    ROBUST = "Robust"
    ANTI_INTER_REFLECTION = "AntiInterReflection"
    SWING_LINE_SCAN = "SwingLineScan"
    FIXED_LINE_SCAN = "FixedLineScan"
    LINE_ARRAY_SHIFT = "LineArrayShift"


class Smoothness(LibraryEnum):
    """How strongly the depths are smoothed (SmoothnessLevel)."""
    OFF = "Off"
    WEAK = "Weak"
    NORMAL = "Normal"
    STRONG = "Strong"


class ProjectorColor(LibraryEnum):
    """The colour of the projector's light."""
    RED = "Red"
    GREEN = "Green"
    BLUE = "Blue"
    WHITE = "White"


class CameraId(LibraryEnum):
    """One of a device's cameras."""
    LEFT = "Left"
    RIGHT = "Right"
    EXTRA = "Extra"


# The module's names of each enumeration's members: this prefix and the value.
_RAW_PREFIXES = {"CaptureMode": "CaptureMode_", "Smoothness": "SmoothnessLevel_",
                 "ProjectorColor": "ProjectorColor_", "CameraId": "CameraID_"}


class Roi(NamedTuple):
    """A region of interest in pixels; all zero for the whole image."""
    x: int = 0
    y: int = 0
    width: int = 0
    height: int = 0

    def to_raw(self) -> PyTarn.ROI:
        """The module's record."""
        return PyTarn.ROI(self.x, self.y, self.width, self.height)

    @classmethod
    def from_raw(cls, roi: PyTarn.ROI) -> "Roi":
        """The value of the module's record."""
        return cls(roi.x, roi.y, roi.width, roi.height)


class Size(NamedTuple):
    """An image size in pixels."""
    width: int
    height: int

    @classmethod
    def from_raw(cls, size: PyTarn.Size) -> "Size":
        """The value of the module's record."""
        return cls(size.width, size.height)
