"""Ctrl-C held back while tarn takes library objects over: a
KeyboardInterrupt between the library handing out an object and tarn owning
it would lose the object. Only the main thread receives signals, so only
there is anything held back; the interrupt is delivered right after."""
import signal
import threading

# The C functions themselves: signal's wrappers convert to and from
# enumerations at each call, a good part of what holding interrupts costs.
try:
    import _signal  # type: ignore[import-not-found]
    getsignal, set_handler = _signal.getsignal, _signal.signal
except ImportError:  # pragma: no cover
    getsignal, set_handler = signal.getsignal, signal.signal
from types import FrameType, TracebackType
from typing import Any, List, Optional, Tuple, Type


class InterruptsHeld:
    """A context in which SIGINT is recorded instead of acted on; deliver()
    then acts on it as the handler in force before would have."""

    def __init__(self) -> None:
        self._received: List[Tuple[int, Optional[FrameType]]] = []
        self._previous: Any = None
        self._active = False

    def __enter__(self) -> "InterruptsHeld":
        if threading.current_thread() is threading.main_thread():
            previous = getsignal(signal.SIGINT)
            if previous is not None:  # None: a handler set outside Python, which could not be put back
                self._previous = set_handler(signal.SIGINT, self._record)
                self._active = True
        return self

    def _record(self, number: int, frame: Optional[FrameType]) -> None:
        self._received.append((number, frame))

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if self._active:
            set_handler(signal.SIGINT, self._previous)
            self._active = False

    @property
    def pending(self) -> bool:
        """Whether an interrupt came while held."""
        return bool(self._received)

    def deliver(self) -> None:
        """Acts on a held interrupt: the default handler raises KeyboardInterrupt."""
        if not self._received:
            return
        number, frame = self._received.pop()
        if callable(self._previous):
            self._previous(number, frame)
        elif self._previous == signal.SIG_DFL:
            signal.raise_signal(number)
