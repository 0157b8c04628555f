"""ROS 2 messages in CDR, the encoding ROS 2 writes (little-endian, each
field aligned to its size from the start of the body, after a four-byte
encapsulation header).

The messages are encoded here rather than by mcap-ros2-support's
serializer, which takes the message as Python values and copies each array
through its buffers: here an array stays a piece of its own (a buffer, or
blocks made while the file is written) and only the fields around it are
packed. The tests read every field back with two independent readers.
"""
import struct
from typing import List, Sequence, Tuple

from ._mcap_file import Piece, piece_size


class CdrWriter:
    """One message's body: fields appended in order; pieces() gives it as
    packed bytes and the arrays handed over, in order."""

    def __init__(self) -> None:
        self._pieces: List[Piece] = []
        self._packed = bytearray(b"\x00\x01\x00\x00")  # CDR, little-endian
        self._position = 0  # in the body, past the encapsulation header

    def _pack(self, code: str, *values: object) -> None:
        size = struct.calcsize("<" + code[-1])
        padding = -self._position % size
        packed = bytes(padding) + struct.pack("<" + code, *values)
        self._packed += packed
        self._position += len(packed)

    def uint8(self, value: int) -> None:
        self._pack("B", value)

    def boolean(self, value: bool) -> None:
        self._pack("B", 1 if value else 0)

    def int32(self, value: int) -> None:
        self._pack("i", value)

    def uint32(self, value: int) -> None:
        self._pack("I", value)

    def float64(self, *values: float) -> None:
        """float64 fields, or a fixed-size float64 array."""
        self._pack("%dd" % len(values), *values)

    def float64_sequence(self, values: Sequence[float]) -> None:
        self.uint32(len(values))
        if values:
            self.float64(*values)

    def string(self, text: str) -> None:
        encoded = text.encode() + b"\x00"
        self.uint32(len(encoded))
        self._packed += encoded
        self._position += len(encoded)

    def uint8_sequence(self, data: Piece) -> None:
        """A uint8[] field whose bytes are `data`, kept as a piece of its own."""
        size = piece_size(data)
        self.uint32(size)
        self._pieces += [bytes(self._packed), data]
        self._packed = bytearray()
        self._position += size

    def pieces(self) -> List[Piece]:
        return self._pieces + [bytes(self._packed)]


def header(cdr: CdrWriter, stamp: Tuple[int, int], frame_id: str) -> None:
    """std_msgs/Header: builtin_interfaces/Time stamp (sec, nanosec), frame_id."""
    cdr.int32(stamp[0])
    cdr.uint32(stamp[1])
    cdr.string(frame_id)


def image(stamp: Tuple[int, int], frame_id: str, height: int, width: int, encoding: str, step: int,
          data: Piece) -> List[Piece]:
    """sensor_msgs/Image."""
    cdr = CdrWriter()
    header(cdr, stamp, frame_id)
    cdr.uint32(height)
    cdr.uint32(width)
    cdr.string(encoding)
    cdr.uint8(0)  # is_bigendian
    cdr.uint32(step)
    cdr.uint8_sequence(data)
    return cdr.pieces()


def point_cloud(stamp: Tuple[int, int], frame_id: str, height: int, width: int, fields: Sequence[str],
                datatype: int, data: Piece) -> List[Piece]:
    """sensor_msgs/PointCloud2, organised, of 4-byte `fields` (PointField
    names, each of `datatype`), not dense."""
    cdr = CdrWriter()
    header(cdr, stamp, frame_id)
    cdr.uint32(height)
    cdr.uint32(width)
    cdr.uint32(len(fields))
    for index, name in enumerate(fields):
        cdr.string(name)
        cdr.uint32(4 * index)  # offset
        cdr.uint8(datatype)
        cdr.uint32(1)  # count
    cdr.boolean(False)  # is_bigendian
    step = 4 * len(fields)
    cdr.uint32(step)  # point_step
    cdr.uint32(step * width)  # row_step
    cdr.uint8_sequence(data)
    cdr.boolean(False)  # is_dense
    return cdr.pieces()


def camera_info(stamp: Tuple[int, int], frame_id: str, height: int, width: int, distortion: Sequence[float],
                k: Sequence[float], p: Sequence[float]) -> List[Piece]:
    """sensor_msgs/CameraInfo, "plumb_bob", unrectified (r the identity),
    no binning, no region of interest."""
    cdr = CdrWriter()
    header(cdr, stamp, frame_id)
    cdr.uint32(height)
    cdr.uint32(width)
    cdr.string("plumb_bob")
    cdr.float64_sequence(distortion)
    cdr.float64(*k)
    cdr.float64(1, 0, 0, 0, 1, 0, 0, 0, 1)  # r
    cdr.float64(*p)
    cdr.uint32(0)  # binning_x
    cdr.uint32(0)  # binning_y
    for _ in range(4):  # roi: x_offset, y_offset, height, width
        cdr.uint32(0)
    cdr.boolean(False)  # roi.do_rectify
    return cdr.pieces()


# One geometry_msgs/TransformStamped: parent frame, child frame,
# translation (x, y, z), rotation (x, y, z, w).
Transform = Tuple[str, str, Sequence[float], Sequence[float]]


def tf_message(stamp: Tuple[int, int], transforms: Sequence[Transform]) -> List[Piece]:
    """tf2_msgs/TFMessage."""
    cdr = CdrWriter()
    cdr.uint32(len(transforms))
    for parent, child, translation, rotation in transforms:
        header(cdr, stamp, parent)
        cdr.string(child)
        cdr.float64(*translation)
        cdr.float64(*rotation)
    return cdr.pieces()
