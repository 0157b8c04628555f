"""Paths and files: path-like arguments, the suffix a file is written by,
and whole-file writes for what tarn writes itself (the library's own writes
are whole already: a file appears complete or not at all)."""
import os
import tempfile
from typing import Callable, Collection, Union

from .errors import InvalidArgumentError, IoError

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def path_text(path: PathLike, operation: str) -> str:
    """The path as text for the module: str, bytes (decoded as the file
    system does) or any os.PathLike; TypeError for anything else."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError("%s takes a path (str, bytes or os.PathLike), not %s" % (operation, type(path).__name__))
    return os.fsdecode(os.fspath(path))


def suffix(path: str, accepted: Collection[str], operation: str) -> str:
    """The path's lower-case suffix, refused (naming those accepted) when it
    is not one of `accepted`: a file's name must say what is in it."""
    found = os.path.splitext(path)[1].lower()
    if found not in accepted:
        raise InvalidArgumentError(operation, "cannot tell what to write as %r from its suffix %r; use one of %s" % (
            path, found or "(none)", ", ".join(sorted(accepted))))
    return found


def write_whole(path: str, write: Callable[[str], None], operation: str) -> None:
    """Runs write(temporary) on a temporary file beside the path and renames
    it over the path once complete; a failure or an interrupt (KeyboardInterrupt
    too) removes the temporary and leaves what was at the path untouched. The
    file gets the mode a new file would (0666 less the umask), or keeps the
    mode of the file it replaces."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        handle, temporary = tempfile.mkstemp(dir=directory, prefix=".", suffix=os.path.splitext(path)[1])
    except OSError as error:
        raise IoError(operation, "cannot write beside %s: %s" % (path, error.strerror or error)) from error
    os.close(handle)
    try:
        write(temporary)
        os.chmod(temporary, _mode_for(path))
        os.replace(temporary, path)
    except BaseException as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise IoError(operation, "cannot write %s: %s" % (path, error.strerror or error)) from error
        raise


def _mode_for(path: str) -> int:
    try:
        return os.stat(path).st_mode & 0o7777
    except OSError:
        return 0o666 & ~_umask()


def _umask() -> int:
    # Read where the kernel shows it: setting it to read it would change it
    # for every thread for a moment.
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    umask = os.umask(0o22)
    os.umask(umask)
    return umask
