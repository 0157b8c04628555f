"""What every tarn object holding library resources shares: close() and
``with``, and release when the garbage collector takes an object that was
never closed (with a ResourceWarning, as for files).

The release runs through weakref.finalize, which holds only the release
function, never the object: so an object the program drops is released as
soon as it is collected, and objects still alive at exit are released then,
the newest first (frames before their camera, cameras before the library).
The module itself keeps a library object's memory until the last numpy view
of it is gone, so releasing an object whose arrays are still in use is safe:
those arrays keep their values.
"""
import warnings
import weakref
from types import TracebackType
from typing import Callable, Optional, Type, TypeVar

from .errors import ClosedError

Self = TypeVar("Self", bound="Resource")


def _release_unclosed(release: Callable[[], None], description: str, warn: bool) -> None:
    if warn:
        try:
            warnings.warn("unclosed %s: close() it, or use it in a with statement" % description, ResourceWarning,
                          stacklevel=2)
        except Exception:  # noqa: BLE001 (warnings cannot be shown at interpreter exit; release all the same)
            pass
    release()


class Resource:
    """Base of tarn objects that own library resources: an idempotent
    close(), use as a context manager, and the closed state."""

    _finalizer: "weakref.finalize"
    _description: str

    def _own(self, release: Callable[[], None], description: str, warn: bool = True) -> None:
        """Registers the release of what this object holds. `release` must not
        refer to the object itself, or the object could never be collected."""
        self._description = description
        self._finalizer = weakref.finalize(self, _release_unclosed, release, description, warn)

    @property
    def closed(self) -> bool:
        """Whether close() was called (or the object was released otherwise)."""
        return not self._finalizer.alive

    def close(self) -> None:
        """Releases what the object holds in the library. Safe to call again,
        and from any thread: the release runs once."""
        detached = self._finalizer.detach()
        if detached is not None:
            _, _, (release, _, _), _ = detached
            release()

    def _check_open(self, operation: str) -> None:
        if not self._finalizer.alive:
            raise ClosedError(operation, "the %s is closed" % self._description)

    def __enter__(self: Self) -> Self:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()
