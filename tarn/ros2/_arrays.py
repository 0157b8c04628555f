"""A frame's arrays in ROS units and layouts (metres as float32, NaN for no
point, rgb packed as a float32's bits), made a block of rows at a time
while the file is written: each block into the same small buffer, still in
the processor's cache when it is written and its CRC taken, instead of a
frame-sized array made first and written after.

(Making the next block on a helper thread while one is written was tried
twice: on two cores, busy or free, it cost 40 % more processor time than it
saved in waiting, and an export took longer.)"""
from typing import Callable, Iterator, Optional

import numpy as np
from numpy.typing import NDArray

from ._mcap_file import Blocks

# About 320 KB a block: small enough to stay in a core's cache between its
# making and its writing, large enough that a frame takes few calls (16 rows
# of a 1280-pixel coloured cloud, 64 of its depth).
BLOCK_BYTES = 320 * 1024


def _rows_a_block(height: int, row_bytes: int) -> int:
    return max(1, min(height, BLOCK_BYTES // max(1, row_bytes)))


def _in_blocks(height: int, row_bytes: int, fill: Callable[[int, int, NDArray[np.uint8]], None]) -> Blocks:
    """`height` rows of `row_bytes`, rows start..stop made by fill(start,
    stop, out) into `out`, a buffer reused for the next block."""
    rows = _rows_a_block(height, row_bytes)

    def blocks() -> Iterator[memoryview]:
        scratch = np.empty(rows * row_bytes, np.uint8)
        for start in range(0, height, rows):
            stop = min(height, start + rows)
            out = scratch[:(stop - start) * row_bytes]
            fill(start, stop, out)
            yield out.data
    return Blocks(height * row_bytes, blocks())


# A coloured point: x y z as 12 bytes, then rgb.
_POINT_WITH_RGB = np.dtype([("xyz", "V12"), ("rgb", "<u4")])


def cloud(points: NDArray[np.float64], image: Optional[NDArray[np.uint8]]) -> Blocks:
    """PointCloud2 data: float32 x y z in metres (NaN for no point), then
    rgb when there is an image, packed 0x00RRGGBB as a float32's bits."""
    height, width = points.shape[:2]
    # With rgb, x y z are made whole in here and then copied as 12-byte
    # items: numpy's fastest way to fill three of each four floats.
    xyz_block = np.empty((_rows_a_block(height, 16 * width) * width, 3), np.float32) if image is not None else None

    def fill(start: int, stop: int, out_bytes: NDArray[np.uint8]) -> None:
        given = points[start:stop].reshape(-1, 3)
        xyz = out_bytes.view("<f4").reshape(-1, 3) if xyz_block is None else xyz_block[:len(given)]
        np.multiply(given, 1e-3, out=xyz, casting="same_kind")
        # No point: (0, 0, 0), still 0 in metres. z is 0 for few points
        # besides those, so x and y are looked at only there; the float32
        # copy, just made, is the one still in cache.
        maybe = np.flatnonzero(xyz[:, 2] == 0)
        if len(maybe):
            xyz[maybe[(xyz[maybe, 0] == 0) & (xyz[maybe, 1] == 0)]] = np.nan
        if image is None:
            return
        out = out_bytes.view(_POINT_WITH_RGB)
        out["xyz"] = xyz.view("V12").reshape(-1)
        rows = image[start:stop]
        if rows.ndim == 2:  # grey: the same value for red, green and blue
            np.multiply(rows.reshape(-1), np.uint32(0x010101), out=out["rgb"], dtype=np.uint32)
        else:  # rgb's bytes, little-endian: blue, green, red, 0
            rgb = out_bytes.reshape(-1, 16)[:, 12:16]
            rgb[:, :3] = rows.reshape(-1, 3)
            rgb[:, 3] = 0
    return _in_blocks(height, (16 if image is not None else 12) * width, fill)


def metres(depth: NDArray[np.float64]) -> Blocks:
    """32FC1 depth: metres as float32, NaN where there is none (0)."""
    height, width = depth.shape

    def fill(start: int, stop: int, out_bytes: NDArray[np.uint8]) -> None:
        out = out_bytes.view("<f4")
        given = depth[start:stop].reshape(-1)
        np.multiply(given, np.float32(1e-3), out=out, casting="same_kind", dtype=np.float32)
        out[given == 0] = np.nan
    return _in_blocks(height, 4 * width, fill)


def float32(values: NDArray[np.float64]) -> Blocks:
    """32FC1 values (confidence 0..1) as float32."""
    height, width = values.shape

    def fill(start: int, stop: int, out_bytes: NDArray[np.uint8]) -> None:
        out_bytes.view("<f4")[:] = values[start:stop].reshape(-1)
    return _in_blocks(height, 4 * width, fill)


def whole(blocks: Blocks) -> bytes:
    """The bytes `blocks` make, in one piece."""
    return b"".join(bytes(block) for block in blocks.blocks)
