"""Frames as ROS 2 messages in an MCAP file (``tarn export``, ``tarn record
--mcap``), written with the mcap package's records (pip install
'PyTarn[ros2]'), so RViz, Foxglove and the rosbag tools open them: a chunk
a frame, indexed, with CRCs.

Topics, ROS units (metres) and conventions (REP 103, 118):

- /tarn/points: sensor_msgs/msg/PointCloud2, organised (height x width as
  the camera's pixels), float32 x y z in metres, NaN where there is no
  point (is_dense false), and an rgb field (packed as ROS's float32 rgb)
  from the capturing camera's image when the capture took one (grey
  images give grey points);
- /tarn/<camera>/image: sensor_msgs/msg/Image, "mono8" or "bgr8", one a
  camera the capture took an image with (left; X2 also right, extra);
- /tarn/<camera>/camera_info: sensor_msgs/msg/CameraInfo: the intrinsics
  and the five-term distortion ("plumb_bob": k1 k2 p1 p2 k3) as the camera
  reports them;
- /tarn/depth, /tarn/confidence: sensor_msgs/msg/Image, "32FC1": depth in
  metres (NaN for none), confidence 0..1;
- /tf_static: tf2_msgs/msg/TFMessage, once: each camera's frame
  (tarn_left, tarn_right, tarn_extra) in the device's frame "tarn" (the
  left camera's), from the extrinsics.

Messages are stamped with the capture's start (on a replay device, the
recorded timestamp where the recording holds one). The file is written
beside its name and takes it only when closed: never half-written.
"""
import functools
import os
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from . import _arrays, _cdr
from ._mcap_file import Message, Piece
from ..values import CameraId

if TYPE_CHECKING:
    from ..camera import Camera
    from ..frame import Frame

_SEPARATOR = "\n" + "=" * 80 + "\n"

# The interface definitions of the messages written, as ROS 2 states them.
_DEFINITIONS = {
    "builtin_interfaces/Time": "int32 sec\nuint32 nanosec",
    "std_msgs/Header": "builtin_interfaces/Time stamp\nstring frame_id",
    "sensor_msgs/PointField": "uint8 INT8=1\nuint8 UINT8=2\nuint8 INT16=3\nuint8 UINT16=4\nuint8 INT32=5\n"
                              "uint8 UINT32=6\nuint8 FLOAT32=7\nuint8 FLOAT64=8\nstring name\nuint32 offset\n"
                              "uint8 datatype\nuint32 count",
    "sensor_msgs/PointCloud2": "std_msgs/Header header\nuint32 height\nuint32 width\nPointField[] fields\n"
                               "bool is_bigendian\nuint32 point_step\nuint32 row_step\nuint8[] data\nbool is_dense",
    "sensor_msgs/Image": "std_msgs/Header header\nuint32 height\nuint32 width\nstring encoding\n"
                         "uint8 is_bigendian\nuint32 step\nuint8[] data",
    "sensor_msgs/RegionOfInterest": "uint32 x_offset\nuint32 y_offset\nuint32 height\nuint32 width\nbool do_rectify",
    "sensor_msgs/CameraInfo": "std_msgs/Header header\nuint32 height\nuint32 width\nstring distortion_model\n"
                              "float64[] d\nfloat64[9] k\nfloat64[9] r\nfloat64[12] p\nuint32 binning_x\n"
                              "uint32 binning_y\nRegionOfInterest roi",
    "geometry_msgs/Vector3": "float64 x\nfloat64 y\nfloat64 z",
    "geometry_msgs/Quaternion": "float64 x\nfloat64 y\nfloat64 z\nfloat64 w",
    "geometry_msgs/Transform": "Vector3 translation\nQuaternion rotation",
    "geometry_msgs/TransformStamped": "std_msgs/Header header\nstring child_frame_id\nTransform transform",
    "tf2_msgs/TFMessage": "geometry_msgs/TransformStamped[] transforms",
}
# Each message's definition is followed by those of the types it uses.
_USES = {
    "sensor_msgs/PointCloud2": ["std_msgs/Header", "builtin_interfaces/Time", "sensor_msgs/PointField"],
    "sensor_msgs/Image": ["std_msgs/Header", "builtin_interfaces/Time"],
    "sensor_msgs/CameraInfo": ["std_msgs/Header", "builtin_interfaces/Time", "sensor_msgs/RegionOfInterest"],
    "tf2_msgs/TFMessage": ["geometry_msgs/TransformStamped", "std_msgs/Header", "builtin_interfaces/Time",
                           "geometry_msgs/Transform", "geometry_msgs/Vector3", "geometry_msgs/Quaternion"],
}
FLOAT32 = 7  # PointField's datatype
DEVICE_FRAME = "tarn"


def message_definition(name: str) -> str:
    """The full definition of message `name` ("sensor_msgs/PointCloud2"), as an MCAP ros2msg schema holds it."""
    return _DEFINITIONS[name] + "".join(_SEPARATOR + "MSG: " + used + "\n" + _DEFINITIONS[used]
                                        for used in _USES[name])


def camera_frame(camera: CameraId) -> str:
    """The ROS frame of a camera of the device: "tarn_left", "tarn_right", "tarn_extra"."""
    return "%s_%s" % (DEVICE_FRAME, camera.value.lower())


def stamp(seconds: float) -> Tuple[int, int]:
    """builtin_interfaces/Time of `seconds` since the epoch: (sec, nanosec)."""
    nanoseconds = int(round(seconds * 1e9))
    return nanoseconds // 10**9, nanoseconds % 10**9


def quaternion(rotation: NDArray[np.float64]) -> Tuple[float, float, float, float]:
    """x, y, z, w of a rotation matrix (w >= 0), normalised: the cameras
    report their rotations as floats, a little off orthonormal."""
    m = rotation
    trace = m[0, 0] + m[1, 1] + m[2, 2]
    if trace > 0:
        s = 2.0 * np.sqrt(trace + 1.0)
        q = ((m[2, 1] - m[1, 2]) / s, (m[0, 2] - m[2, 0]) / s, (m[1, 0] - m[0, 1]) / s, 0.25 * s)
    else:
        i = int(np.argmax([m[0, 0], m[1, 1], m[2, 2]]))
        j, k = (i + 1) % 3, (i + 2) % 3
        s = 2.0 * np.sqrt(1.0 + m[i, i] - m[j, j] - m[k, k])
        v = [0.0, 0.0, 0.0]
        v[i] = 0.25 * s
        v[j] = (m[j, i] + m[i, j]) / s
        v[k] = (m[k, i] + m[i, k]) / s
        q = (v[0], v[1], v[2], (m[k, j] - m[j, k]) / s)
    norm = float(np.sqrt(sum(value * value for value in q)))
    x, y, z, w = (float(value) / norm for value in q)
    return (-x, -y, -z, -w) if w < 0 else (x, y, z, w)


def cloud_bytes(points: NDArray[np.float64], image: Optional[NDArray[np.uint8]]) -> bytes:
    """PointCloud2 data: float32 x y z in metres (NaN for no point), then
    rgb when there is an image, packed 0x00RRGGBB as a float32's bits."""
    return _arrays.whole(_arrays.cloud(points, image))


class BagWriter:
    """Writes frames to an MCAP file of ROS 2 messages.

    `compression`: "none" (the default: fastest), "lz4" or "zstd".
    close() finishes the file and puts it in place; discard() removes what
    was written unless it was closed.
    """

    def __init__(self, path: str, compression: str = "none") -> None:
        kinds = ("none", "lz4", "zstd")
        if compression not in kinds:
            raise ValueError("compression must be one of %s, not %r" % (", ".join(kinds), compression))
        from ._mcap_file import McapFile
        self.path = os.path.abspath(path)
        folder, name = os.path.split(self.path)
        self._partial = os.path.join(folder, ".%s.partial-%d" % (name, os.getpid()))
        self._file = open(self._partial, "wb")
        try:
            self._mcap = McapFile(self._file, "tarn %s" % _version(), "" if compression == "none" else compression)
            self._schemas = {kind: self._mcap.schema(kind.replace("/", "/msg/"), message_definition(kind))
                             for kind in _USES}
        except BaseException:
            self.discard()
            raise
        self._channels: Dict[str, int] = {}
        self._cameras: Dict[CameraId, Dict[str, Any]] = {}  # intrinsics, size by camera
        self._wrote_tf = False
        self._sequence = 0
        self.closed = False

    def _message(self, topic: str, kind: str, pieces: List[Piece], nanoseconds: int) -> Message:
        channel = self._channels.get(topic)
        if channel is None:
            channel = self._channels[topic] = self._mcap.channel(topic, self._schemas[kind])
        return Message(channel, self._sequence, nanoseconds, nanoseconds, pieces)

    def _geometry(self, camera: "Camera", cameras: Tuple[CameraId, ...]) -> None:
        for camera_id in cameras:
            if camera_id in self._cameras:
                continue
            intrinsics = camera.intrinsics(camera_id)
            self._cameras[camera_id] = {"matrix": intrinsics.matrix, "distortion": intrinsics.distortion,
                                        "extrinsic": camera.extrinsics(camera_id)}

    def _transforms(self, header_stamp: Tuple[int, int]) -> List[Piece]:
        transforms = []
        for camera_id, geometry in self._cameras.items():
            extrinsic = geometry["extrinsic"]
            translation = [float(value) for value in extrinsic[:3, 3] * 1e-3]
            transforms.append((DEVICE_FRAME, camera_frame(camera_id), translation, quaternion(extrinsic[:3, :3])))
        return _cdr.tf_message(header_stamp, transforms)

    def write_frame(self, frame: "Frame", camera: "Camera") -> None:
        """Writes one frame's messages (the camera gives its lenses and poses)."""
        info = frame.info
        recorded = info.recorded or {}
        seconds = float(recorded.get("timestamp", info.timestamp))
        nanoseconds = int(round(seconds * 1e9))
        header_stamp = stamp(seconds)
        with_images = tuple(camera_id for camera_id in CameraId
                            if frame.camera_image(camera_id) is not None)
        self._geometry(camera, with_images or (info.camera,))
        messages = []
        if not self._wrote_tf:
            messages.append(self._message("/tf_static", "tf2_msgs/TFMessage", self._transforms(header_stamp),
                                          nanoseconds))
        points = frame.points
        height, width = points.shape[:2]
        main_frame = camera_frame(info.camera)
        image = frame.image
        fields = ["x", "y", "z"] + (["rgb"] if image is not None else [])
        messages.append(self._message("/tarn/points", "sensor_msgs/PointCloud2", _cdr.point_cloud(
            header_stamp, main_frame, height, width, fields, FLOAT32, _arrays.cloud(points, image)), nanoseconds))
        for camera_id in with_images:
            camera_image = frame.camera_image(camera_id)
            assert camera_image is not None
            pixels = np.ascontiguousarray(camera_image.array)
            own_frame = camera_frame(camera_id)
            rows, columns = pixels.shape[:2]
            topic = "/tarn/%s/" % camera_id.value.lower()
            messages.append(self._message(topic + "image", "sensor_msgs/Image", _cdr.image(
                header_stamp, own_frame, rows, columns, "mono8" if pixels.ndim == 2 else "bgr8", pixels.strides[0],
                pixels.data.cast("B")), nanoseconds))
            messages.append(self._message(topic + "camera_info", "sensor_msgs/CameraInfo",
                                          self._camera_info(header_stamp, own_frame, camera_id, rows, columns),
                                          nanoseconds))
        messages.append(self._message("/tarn/depth", "sensor_msgs/Image", _cdr.image(
            header_stamp, main_frame, height, width, "32FC1", 4 * width, _arrays.metres(frame.depth)), nanoseconds))
        messages.append(self._message("/tarn/confidence", "sensor_msgs/Image", _cdr.image(
            header_stamp, main_frame, height, width, "32FC1", 4 * width, _arrays.float32(frame.confidence)),
            nanoseconds))
        self._mcap.chunk(messages)
        self._wrote_tf = True
        self._sequence += 1

    def _camera_info(self, header_stamp: Tuple[int, int], frame_id: str, camera_id: CameraId, height: int,
                     width: int) -> List[Piece]:
        geometry = self._cameras[camera_id]
        k = geometry["matrix"]
        p = np.zeros((3, 4))
        p[:, :3] = k
        return _cdr.camera_info(header_stamp, frame_id, height, width,
                                [float(value) for value in geometry["distortion"]], k.ravel().tolist(),
                                p.ravel().tolist())

    def close(self) -> None:
        """Finishes the file and gives it its name."""
        if self.closed:
            return
        self._mcap.finish()
        self._file.close()
        os.replace(self._partial, self.path)
        self.closed = True

    def discard(self) -> None:
        """Removes what was written, unless close() finished it."""
        if self.closed:
            return
        self._file.close()
        try:
            os.remove(self._partial)
        except FileNotFoundError:
            pass
        self.closed = True

    def __enter__(self) -> "BagWriter":
        return self

    def __exit__(self, kind: Any, *rest: Any) -> None:
        if kind is None:
            self.close()
        else:
            self.discard()


@functools.lru_cache(maxsize=None)
def _version() -> str:
    """PyTarn's version, for the file's header (looked up once: a few ms)."""
    try:
        from importlib.metadata import version
        return version("PyTarn")
    except Exception:  # not installed as a distribution: a build's staging folder
        return "unknown"
