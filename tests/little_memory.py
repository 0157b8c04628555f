"""A block run with (almost) no memory left, to see calls fail cleanly with
OutOfMemory: the address space capped just above what the process has
mapped, every size of heap block taken until none is left, then `spare`
bytes given back (the largest blocks first), and all of it returned after.

The sanitizer runtime reserves terabytes of shadow memory and ends the
process on an allocation it cannot make, so there the tests skip."""
import array
import contextlib
import ctypes
import os
import resource

UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")

_libc = ctypes.CDLL(None)
_libc.malloc.restype = ctypes.c_void_p
_libc.malloc.argtypes = [ctypes.c_size_t]
_libc.free.argtypes = [ctypes.c_void_p]
# Where the blocks taken are noted, made on first use and kept: nothing is
# allocated for them while memory is short.
_blocks = array.array("Q")
_sizes = array.array("Q")


@contextlib.contextmanager
def little_memory(spare):
    if not _blocks:
        _blocks.frombytes(bytes(8 << 20))
        _sizes.frombytes(bytes(8 << 20))
    limit = resource.getrlimit(resource.RLIMIT_AS)
    mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (8 << 20), limit[1]))
    taken, size = 0, 1 << 24
    try:
        while size >= 8:
            while taken < len(_blocks):
                block = _libc.malloc(size)
                if not block:
                    break
                _blocks[taken], _sizes[taken] = block, size
                taken += 1
            size //= 2
        for i in range(taken):
            if 0 < _sizes[i] <= spare:
                _libc.free(_blocks[i])
                spare -= _sizes[i]
                _sizes[i] = 0
        yield
    finally:
        for i in range(taken):
            if _sizes[i]:
                _libc.free(_blocks[i])
        resource.setrlimit(resource.RLIMIT_AS, limit)
