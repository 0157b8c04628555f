"""An MCAP file written one chunk at a time, each message's arrays going
from numpy's memory straight into the file.

Every record but the chunk's framing is the mcap package's own
(mcap.records). The package's Writer builds a chunk in memory: a message is
copied into the chunk's buffer, the chunk into a record buffer and that into
the file, three copies of some 30 MB a 1280 x 1024 frame besides its CRC,
which made an export three times as slow as writing the bytes. Here a
chunk's records are written to the file as they come, its CRC computed on
the way and put into the chunk's header once known (the file is always a
regular file of our own, opened for writing: it can seek back).

Compressed chunks ("lz4", "zstd") are built in memory, as compression
needs them whole.
"""
import struct
from collections import defaultdict
from typing import BinaryIO, Dict, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

from mcap.data_stream import RecordBuilder
from mcap.opcode import Opcode
from mcap.records import (Channel, ChunkIndex, DataEnd, Footer, Header, McapRecord, MessageIndex, Schema,
                          Statistics, SummaryOffset)
from mcap.well_known import MessageEncoding, Profile, SchemaEncoding
from mcap.writer import MCAP0_MAGIC

try:  # Intel ISA-L's CRC-32 (the ros2 extra brings it): a quarter of a frame's export with zlib's
    from isal.isal_zlib import crc32
except ImportError:  # pragma: no cover - the same values, slower
    from zlib import crc32

Buffer = Union[bytes, bytearray, memoryview]


class Blocks:
    """Part of a message made while it is written: `nbytes` bytes given by
    `blocks` in turn. A block may be a buffer reused for the next one: it
    is written before the next is asked for."""

    def __init__(self, nbytes: int, blocks: Iterable[Buffer]) -> None:
        self.nbytes = nbytes
        self.blocks = blocks


Piece = Union[Buffer, Blocks]


class Message(NamedTuple):
    """One message of a chunk: its channel, times and data as pieces."""
    channel: int
    sequence: int
    log_time: int
    publish_time: int
    pieces: Sequence[Piece]


def _encoded(record: McapRecord) -> bytes:
    builder = RecordBuilder()
    record.write(builder)
    return builder.end()  # type: ignore[no-untyped-call,no-any-return]


def piece_size(piece: Piece) -> int:
    """The bytes a piece of a message holds."""
    return piece.nbytes if isinstance(piece, (Blocks, memoryview)) else len(piece)


def _buffers(pieces: Sequence[Piece]) -> Iterator[Buffer]:
    for piece in pieces:
        if isinstance(piece, Blocks):
            yield from piece.blocks
        else:
            yield piece


# A message record's opcode, length, channel, sequence, log and publish times.
_MESSAGE_HEAD = struct.Struct("<BQHIQQ")
_MESSAGE_FIELDS = _MESSAGE_HEAD.size - 9
# A chunk record's opcode, length, start and end times, size and CRC.
_CHUNK_HEAD = struct.Struct("<BQQQQI")
_CRC_AT = _CHUNK_HEAD.size - 4


class McapFile:
    """Writes a ROS 2 MCAP file to `stream` (binary, seekable, at its start).

    schema() and channel() register what messages refer to; chunk() writes
    messages as one chunk; finish() writes the summary and the footer."""

    def __init__(self, stream: BinaryIO, library: str, compression: str = "") -> None:
        if compression == "lz4":
            import lz4.frame  # type: ignore[import-untyped]
            self._compress = lz4.frame.compress
        elif compression == "zstd":
            import zstandard
            self._compress = zstandard.compress
        elif compression:
            raise ValueError("unknown chunk compression %r" % compression)
        self._stream = stream
        self._compression = compression
        self._schemas: List[Schema] = []
        self._channels: List[Channel] = []
        self._chunk_indexes: List[ChunkIndex] = []
        self._message_counts: Dict[int, int] = defaultdict(int)
        self._first_time: Optional[int] = None  # the earliest and latest message's log time
        self._last_time = 0
        stream.write(MCAP0_MAGIC)
        self._write_records([Header(profile=Profile.ROS2, library=library)])

    def _write_records(self, records: Sequence[McapRecord]) -> None:
        self._stream.write(b"".join(_encoded(record) for record in records))

    def schema(self, name: str, definition: str) -> int:
        """Registers a ROS 2 message definition; returns its schema id."""
        schema = Schema(id=len(self._schemas) + 1, name=name, encoding=SchemaEncoding.ROS2,
                        data=definition.encode())
        self._schemas.append(schema)
        self._write_records([schema])
        return schema.id

    def channel(self, topic: str, schema: int) -> int:
        """Registers a topic of CDR messages of `schema`; returns its channel id."""
        channel = Channel(id=len(self._channels) + 1, topic=topic, message_encoding=MessageEncoding.CDR,
                          schema_id=schema, metadata={})
        self._channels.append(channel)
        self._write_records([channel])
        return channel.id

    def chunk(self, messages: Sequence[Message]) -> None:
        """Writes `messages` as one chunk, with its message indexes."""
        if not messages:
            return
        start = self._stream.tell()
        indexes: Dict[int, List[Tuple[int, int]]] = defaultdict(list)
        data_sizes = [sum(piece_size(piece) for piece in message.pieces) for message in messages]
        size = 0
        for message, data_size in zip(messages, data_sizes):
            indexes[message.channel].append((message.log_time, size))
            size += 9 + _MESSAGE_FIELDS + data_size
            self._message_counts[message.channel] += 1
        times = [message.log_time for message in messages]
        first, last = min(times), max(times)
        self._first_time = first if self._first_time is None else min(self._first_time, first)
        self._last_time = max(self._last_time, last)
        compression = self._compression.encode()

        def head(stored: int, crc: int) -> bytes:
            fields = _CHUNK_HEAD.size - 9 + 4 + len(compression) + 8 + stored
            return (_CHUNK_HEAD.pack(Opcode.CHUNK, fields, first, last, size, crc)
                    + struct.pack("<I", len(compression)) + compression + struct.pack("<Q", stored))

        if self._compression:
            uncompressed = bytearray()
            for buffer in self._message_buffers(messages, data_sizes):
                uncompressed += buffer
            data = self._compress(bytes(uncompressed))
            self._stream.write(head(len(data), crc32(uncompressed)))
            self._stream.write(data)
            stored = len(data)
        else:
            self._stream.write(head(size, 0))
            crc = 0
            for buffer in self._message_buffers(messages, data_sizes):
                crc = crc32(buffer, crc)
                self._stream.write(buffer)
            end = self._stream.tell()
            self._stream.seek(start + _CRC_AT)
            self._stream.write(struct.pack("<I", crc))
            self._stream.seek(end)
            stored = size
        length = self._stream.tell() - start
        offsets = {}
        index_bytes = b""
        for channel, records in indexes.items():
            offsets[channel] = self._stream.tell() + len(index_bytes)
            index_bytes += _encoded(MessageIndex(channel_id=channel, records=records))
        self._stream.write(index_bytes)
        self._chunk_indexes.append(ChunkIndex(
            message_start_time=first, message_end_time=last, chunk_start_offset=start, chunk_length=length,
            message_index_offsets=offsets, message_index_length=len(index_bytes),
            compression=self._compression, compressed_size=stored, uncompressed_size=size))

    @staticmethod
    def _message_buffers(messages: Sequence[Message], data_sizes: Sequence[int]) -> Iterator[Buffer]:
        for message, data_size in zip(messages, data_sizes):
            yield _MESSAGE_HEAD.pack(Opcode.MESSAGE, _MESSAGE_FIELDS + data_size, message.channel,
                                     message.sequence, message.log_time, message.publish_time)
            yield from _buffers(message.pieces)

    def finish(self) -> None:
        """Writes the end of the data, the summary (schemas, channels,
        statistics, chunk indexes, each group's offset) and the footer."""
        self._write_records([DataEnd(data_section_crc=0)])
        summary_start = self._stream.tell()
        summary = b""
        offsets = []
        groups: Sequence[Tuple[Opcode, Sequence[McapRecord]]] = [
            (Opcode.SCHEMA, self._schemas), (Opcode.CHANNEL, self._channels),
            (Opcode.STATISTICS, [self._statistics()]), (Opcode.CHUNK_INDEX, self._chunk_indexes)]
        for opcode, records in groups:
            group = b"".join(_encoded(record) for record in records)
            offsets.append(SummaryOffset(group_opcode=opcode, group_start=summary_start + len(summary),
                                         group_length=len(group)))
            summary += group
        offset_start = summary_start + len(summary)
        summary += b"".join(_encoded(offset) for offset in offsets)
        # The footer's CRC covers the summary and the footer's fields before it.
        crc = crc32(struct.pack("<BQQQ", Opcode.FOOTER, 20, summary_start, offset_start), crc32(summary))
        self._stream.write(summary)
        self._write_records([Footer(summary_start=summary_start, summary_offset_start=offset_start,
                                    summary_crc=crc)])
        self._stream.write(MCAP0_MAGIC)

    def _statistics(self) -> Statistics:
        return Statistics(message_count=sum(self._message_counts.values()), schema_count=len(self._schemas),
                          channel_count=len(self._channels), attachment_count=0, metadata_count=0,
                          chunk_count=len(self._chunk_indexes), message_start_time=self._first_time or 0,
                          message_end_time=self._last_time, channel_message_counts=dict(self._message_counts))
