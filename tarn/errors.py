"""Exceptions: one class for each error code of the camera library.

Every failing library call becomes a :class:`TarnError` subclass chosen by
the code the library reports, raised on the calling thread right after the
call, with the operation and the library's own message. Faults tarn finds
itself (a closed object, a value outside its limits, an unknown file suffix)
raise the class of the code the library uses for the same fault, so one
``except`` covers both.
"""
import builtins
from typing import ClassVar, Dict, Optional, Tuple, Type

import PyTarn

# The library's codes by name (libtarn/include/Tarn/ErrorCodes.h).
CODE_NAMES: Dict[int, str] = {
    0: "Ok", -1: "NotInitialized", -2: "InvalidHandle", -3: "InvalidArgument", -4: "NotFound", -5: "WrongState",
    -6: "IoError", -7: "FormatError", -8: "Unsupported", -9: "OutOfMemory", -10: "Busy", -11: "Timeout",
    -12: "Internal", -100: "Simulated",
}

NO_REASON = "the library reported the failure without a reason"


class TarnError(Exception):
    """A failure of the camera library, or one tarn refused before calling it.

    Attributes:
        code: the library's error code (``GetLastError()``), e.g. -5 for WrongState.
        operation: what failed, e.g. ``"X1.Capture"`` or ``"SystemInit"``.
        message: the library's message (``GetLastErrorMessage()``), or tarn's reason.
    """

    CODE: ClassVar[int] = 0

    def __init__(self, operation: str, message: str, code: Optional[int] = None) -> None:
        self.code = self.CODE if code is None else code
        self.operation = operation
        self.message = message or NO_REASON
        super().__init__("%s failed: %s (%s, %d)" % (operation, self.message, code_name(self.code), self.code))

    def __reduce__(self) -> Tuple[Type["TarnError"], Tuple[str, str, int]]:
        # Keeps the attributes through pickle (multiprocessing, concurrent.futures).
        return type(self), (self.operation, self.message, self.code)


class NotInitializedError(TarnError):
    """The library is not started: use :class:`tarn.Library`."""
    CODE = -1


class InvalidHandleError(TarnError):
    """The object names no live library object (destroyed, or of a stopped library)."""
    CODE = -2


class InvalidArgumentError(TarnError, ValueError):
    """A value was refused: out of range, of a wrong size, not offered by the device."""
    CODE = -3


class NotFoundError(TarnError, LookupError):
    """No such device, file or marker."""
    CODE = -4


class WrongStateError(TarnError):
    """The object is not in a state for this call (a camera not open, a cover closed)."""
    CODE = -5


class ClosedError(WrongStateError, ValueError):
    """The tarn object was closed; like a closed file, it refuses further use."""


class IoError(TarnError, OSError):
    """A file could not be opened, read or written."""
    CODE = -6


class FormatError(TarnError, ValueError):
    """A file or text is malformed or of an unknown kind."""
    CODE = -7


class UnsupportedError(TarnError):
    """The device or object does not offer this."""
    CODE = -8


class OutOfMemoryError(TarnError, MemoryError):
    """The library ran out of memory."""
    CODE = -9


class BusyError(TarnError):
    """The device or camera is in use elsewhere (another camera object, another thread)."""
    CODE = -10


class TimeoutError(TarnError, builtins.TimeoutError):
    """The device did not answer in time."""
    CODE = -11


class InternalError(TarnError):
    """The library failed inside."""
    CODE = -12


class SimulatedError(TarnError):
    """A failure scripted through the simulated library's scenario control."""
    CODE = -100


_BY_CODE: Dict[int, Type[TarnError]] = {cls.CODE: cls for cls in (
    NotInitializedError, InvalidHandleError, InvalidArgumentError, NotFoundError, WrongStateError, IoError,
    FormatError, UnsupportedError, OutOfMemoryError, BusyError, TimeoutError, InternalError, SimulatedError)}


def code_name(code: int) -> str:
    """The library's name of an error code ("WrongState"), or "code N"."""
    return CODE_NAMES.get(code, "code %d" % code)


def error_for(code: int, operation: str, message: str) -> TarnError:
    """The exception of the class for the code (TarnError for a code without one)."""
    return _BY_CODE.get(code, TarnError)(operation, message, code)


def last_error(operation: str) -> TarnError:
    """The calling thread's last library error as an exception; read at once
    after the failing call, before any other call can replace it."""
    code = PyTarn.GetLastError()
    try:
        message = PyTarn.GetLastErrorMessage()
    except (RuntimeError, UnicodeError) as error:  # a null or undecodable text: the failure still counts
        message = "(the library's message is unreadable: %s)" % error
    return error_for(code, operation, message if code != 0 else NO_REASON)


def check(ok: bool, operation: str) -> None:
    """Raises the last library error for `operation` when `ok` is false."""
    if not ok:
        raise last_error(operation)


def check_result(result: int, operation: str) -> int:
    """A library int result: the value when not negative, else the last error raised."""
    if result < 0:
        raise last_error(operation)
    return result
