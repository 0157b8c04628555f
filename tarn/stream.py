"""Streams: captures in a thread of their own, handed to the consumer
through a bounded queue.

Camera.capture releases the interpreter lock while the library captures, so
the consumer (and any other Python thread) runs meanwhile; several cameras
stream in parallel. The capture thread holds the Camera (not the Stream),
so a stream the program drops is stopped by the garbage collector."""
import collections
import os
import threading
import weakref
from types import TracebackType
from typing import TYPE_CHECKING, Any, Deque, Iterator, Optional, Tuple, Type

from .errors import InvalidArgumentError
from .frame import Frame
from .settings import CaptureSettings

if TYPE_CHECKING:
    from .camera import Camera, _CameraCore

WHEN_FULL = ("wait", "drop_oldest")


class _End:
    """Put after the last frame; carries the capture thread's failure, if any."""

    def __init__(self, error: Optional[BaseException] = None) -> None:
        self.error = error


class _StreamState:
    """The queue and the thread, shared by the Stream object and the capture
    thread (which must not refer to the Stream object)."""

    def __init__(self, queue_size: int, drop_oldest: bool) -> None:
        self.queue_size, self.drop_oldest = queue_size, drop_oldest
        self.items: Deque[Any] = collections.deque()
        self.changed = threading.Condition()
        self.stopping = False
        self.dropped = 0
        self.thread: Optional[threading.Thread] = None
        self.owner = os.getpid()
        _STATES.add(self)

    def put(self, frame: Frame) -> bool:
        """Queues a frame; False (the frame given back) once stopping."""
        dropped = []
        with self.changed:
            while len(self.items) >= self.queue_size and not self.stopping:
                if self.drop_oldest and isinstance(self.items[0], Frame):
                    dropped.append(self.items.popleft())
                    self.dropped += 1
                else:
                    self.changed.wait()
            accepted = not self.stopping
            if accepted:
                self.items.append(frame)
                self.changed.notify_all()
        for old in dropped if accepted else dropped + [frame]:
            old.close()
        return accepted

    def end(self, error: Optional[BaseException] = None) -> None:
        with self.changed:
            self.items.append(_End(error))
            self.changed.notify_all()

    def get(self) -> Any:
        with self.changed:
            while not self.items:
                self.changed.wait()
            item = self.items.popleft()
            self.changed.notify_all()
            return item

    def stop(self) -> None:
        """Stops the capture thread after its current capture, waits for it,
        and gives back the frames nobody took. Safe to call again."""
        with self.changed:
            self.stopping = True
            left = list(self.items)
            self.items.clear()
            self.changed.notify_all()
        for item in left:
            if isinstance(item, Frame):
                item.close()
        thread = self.thread
        if thread is not None and thread is not threading.current_thread() and self.owner == os.getpid():
            thread.join()
        with self.changed:  # frames the thread queued while stopping
            left = [item for item in self.items if isinstance(item, Frame)]
            self.items.clear()
        for item in left:
            item.close()


# Every stream of this process, so that a fork can end them in the child.
_STATES: "weakref.WeakSet[_StreamState]" = weakref.WeakSet()


def _after_fork_in_child() -> None:
    # The capture thread is the parent's: in the child the stream has ended,
    # and its condition (which that thread may have held) is new.
    for state in list(_STATES):
        state.changed = threading.Condition()
        state.stopping = True
        state.items.clear()
        state.items.append(_End())


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


def _capture_frames(camera: "Camera", core: "_CameraCore", state: _StreamState,
                    settings: Optional[CaptureSettings], count: Optional[int], keep: Tuple[str, ...]) -> None:
    """The capture thread. It holds the Camera, so the camera stays open while it runs."""
    error: Optional[BaseException] = None
    try:
        captured = 0
        while not state.stopping and (count is None or captured < count):
            with core.capture_lock:
                if core.released:
                    break
                frame = core.capture(settings, keep)
            captured += 1
            if not state.put(frame):
                break
    except BaseException as failure:  # noqa: BLE001 (raised in the consumer)
        error = failure
    finally:
        if core.stream is state:
            core.stream = None
        state.end(error)
        del camera


class Stream:
    """Frames captured in a thread of their own (Camera.stream()): iterate it,
    best in a with statement. close() stops the thread and gives back the
    frames not consumed; frames already taken stay the consumer's."""

    def __init__(self, camera: "Camera", core: "_CameraCore", settings: Optional[CaptureSettings],
                 count: Optional[int], queue_size: int, when_full: str, keep: Tuple[str, ...]) -> None:
        if count is not None and (isinstance(count, bool) or not isinstance(count, int) or count < 0):
            raise InvalidArgumentError("Camera.stream", "count must be None or an int of at least 0, not %r"
                                       % (count,))
        if isinstance(queue_size, bool) or not isinstance(queue_size, int) or queue_size < 1:
            raise InvalidArgumentError("Camera.stream", "queue_size must be an int of at least 1, not %r"
                                       % (queue_size,))
        if when_full not in WHEN_FULL:
            raise InvalidArgumentError("Camera.stream", "when_full must be one of %s, not %r" % (
                ", ".join(WHEN_FULL), when_full))
        if settings is not None and not isinstance(settings, core.mode.settings_class):
            raise TypeError("an %s camera captures with %s, not %s" % (
                core.mode.label, core.mode.settings_class.__name__, type(settings).__name__))
        self.camera = camera
        self._state = state = _StreamState(queue_size, when_full == "drop_oldest")
        state.thread = threading.Thread(target=_capture_frames, args=(camera, core, state, settings, count, keep),
                                        name="tarn stream %s" % camera.serial, daemon=True)
        self._finished = False
        self._finalizer = weakref.finalize(self, state.stop)
        core.stream = state
        state.thread.start()

    @property
    def dropped(self) -> int:
        """Frames given back unseen to make room (when_full="drop_oldest")."""
        return self._state.dropped

    @property
    def closed(self) -> bool:
        """Whether the stream was closed or has ended."""
        return self._finished or not self._finalizer.alive

    def __iter__(self) -> Iterator[Frame]:
        return self

    def __next__(self) -> Frame:
        if self.closed:
            raise StopIteration
        item: Any = None
        try:
            item = self._state.get()
            if not isinstance(item, _End):
                frame: Frame = item
                return frame
            self._finished = True
        except BaseException:  # Ctrl-C while waiting: stop the thread, give the frames back
            if isinstance(item, Frame):
                item.close()
            self.close()
            raise
        self.close()
        if item.error is not None:
            raise item.error
        raise StopIteration

    def close(self) -> None:
        """Stops the capture thread after its current capture and gives back
        the frames not consumed. Safe to call again."""
        self._finalizer()

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __repr__(self) -> str:
        return "<tarn.Stream of %s%s>" % (self.camera.serial, " (closed)" if self.closed else "")
