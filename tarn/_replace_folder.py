"""Writing a folder whole or not at all: what a recorder uses so that a
recording is never left half-written, nor mixed with an earlier one."""
import ctypes
import errno
import os
import re
import shutil
import tempfile
from typing import Callable, List

# What a recording's folder holds of its own.
MANIFEST = "recording.json"


def replace_whole(folder: str, write: Callable[[str], None]) -> None:
    """Writes a folder whole or not at all: write(path) fills a new hidden
    folder beside `folder`, which then takes its place; what was at `folder`
    goes only after that. A write that fails (or a process killed midway)
    leaves `folder` as it was. Hidden folders that killed recorders left
    beside it are removed first."""
    folder = os.path.realpath(folder)  # a link to the folder: the folder it names is replaced
    parent, name = os.path.split(folder)
    os.makedirs(parent, exist_ok=True)
    prefix = ".%s.partial-" % name
    for left in sorted(os.listdir(parent)):
        pid = left[len(prefix):].split("-")[0]
        if not (left.startswith(prefix) and pid.isdigit() and not _process_alive(int(pid))):
            continue
        if left.endswith(".earlier") and not os.path.lexists(folder):  # killed between two renames
            os.rename(os.path.join(parent, left), folder)
        else:
            shutil.rmtree(os.path.join(parent, left), ignore_errors=True)
    staging = tempfile.mkdtemp(prefix="%s%d-" % (prefix, os.getpid()), dir=parent)
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(staging, 0o777 & ~umask)  # as os.makedirs would make it
        write(staging)
        if not os.path.lexists(folder):
            os.rename(staging, folder)
        elif _exchange(staging, folder):
            shutil.rmtree(staging)  # now the earlier folder
        else:  # two renames: for a moment there is no folder, never a mixed one
            earlier = staging + ".earlier"
            os.rename(folder, earlier)
            try:
                os.rename(staging, folder)
            except BaseException:
                os.rename(earlier, folder)
                raise
            shutil.rmtree(earlier)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def _exchange(first: str, second: str) -> bool:
    """Swaps two paths in one step (Linux renameat2 RENAME_EXCHANGE); False
    where the system or file system cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "renameat2"):
        return False
    at_cwd, rename_exchange = -100, 2
    if libc.renameat2(at_cwd, os.fsencode(first), at_cwd, os.fsencode(second), rename_exchange) == 0:
        return True
    error = ctypes.get_errno()
    if error in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
        return False
    raise OSError(error, os.strerror(error), second)


def _process_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:  # another user's
        pass
    return True


def foreign_entries(folder: str) -> List[str]:
    """What in `folder` is not a recording's own: its manifest and frame folders."""
    if not os.path.lexists(folder):
        return []
    if not os.path.isdir(folder):
        return [folder]
    return sorted(name for name in os.listdir(folder)
                  if name not in (MANIFEST, MANIFEST + ".part")
                  and not (re.fullmatch(r"\d{4,}", name) and os.path.isdir(os.path.join(folder, name))))
