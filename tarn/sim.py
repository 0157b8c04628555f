"""The simulated camera library's own controls: a digital twin of your cell.

With the simulated ``libTarn.so.1`` (the one PyTarn is built with), a
virtual device looks at a scene: the built-in cell and, from a device
entry's ``"scene"`` file or added here, your own meshes. Between captures a
program moves, adds and removes objects, moves devices, and drives a robot
holding a device or the calibration board; after a capture it reads the
ground truth of what the camera saw::

    import tarn.sim

    tarn.sim.add_object("LAB-01", 7, "part.stl", pose, material={"albedo": 0.5})
    camera.Capture()
    truth = tarn.sim.ground_truth(camera)      # PyTarn.X1 / X2, or a tarn camera
    truth.depth, truth.ids, truth.poses[7]

Poses are 4 x 4 rigid transforms in millimetres (anything numpy turns into
16 numbers): an object's and a device's map into the cell's frame. Devices
are named by serial number. A refused call raises SimulatorError with the
library's reason; a real camera library has none of this, and every call
then raises SimulatorError saying so.
"""
import ctypes
import json
import os
import threading
from dataclasses import dataclass, field
from typing import Any, Dict, List, Mapping, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

import PyTarn

__all__ = ["GroundTruth", "Material", "Robot", "SimulatorError", "add_object", "board_pose", "device_pose",
           "ground_truth", "is_simulated", "object_ids", "object_pose", "remove_object", "set_builtin_cell",
           "set_device_pose", "set_object_pose"]

Matrix = NDArray[np.float64]
PathText = Union[str, "os.PathLike[str]"]

_DOUBLES = ctypes.POINTER(ctypes.c_double)
_INTS = ctypes.POINTER(ctypes.c_int)
_BYTES = ctypes.POINTER(ctypes.c_ubyte)
_HOLDS_NOTHING, _HOLDS_DEVICE, _HOLDS_BOARD = 0, 1, 2
_MATERIAL_KEYS = ("albedo", "specular", "shininess")


class SimulatorError(RuntimeError):
    """A control the simulated library refused (the library's reason is the
    message, its error code ``code``, e.g. -8 Unsupported for a replay
    device, which has no scene), or the camera library in use is not the
    simulated one (``code`` None)."""

    def __init__(self, message: str, code: Optional[int] = None) -> None:
        super().__init__(message)
        self.code = code


@dataclass(frozen=True)
class Material:
    """How an object's surface answers the projector: ``albedo`` a grey
    reflectance or a (blue, green, red) one, each 0..1; ``specular`` the
    strength of its glossy highlight (0..10, 0 for matte) and ``shininess``
    how narrow it is (1..10000). As a scene file's ``"material"``."""

    albedo: Union[float, Tuple[float, float, float]] = 0.6
    specular: float = 0.0
    shininess: float = 50.0

    @classmethod
    def from_mapping(cls, values: Mapping[str, Any]) -> "Material":
        """A material from a scene file's ``"material"`` object; unknown keys
        raise ValueError, as the scene file refuses them."""
        unknown = sorted(set(values) - set(_MATERIAL_KEYS))
        if unknown:
            raise ValueError("unknown material key %r (known: %s)" % (unknown[0], ", ".join(_MATERIAL_KEYS)))
        albedo = values.get("albedo", 0.6)
        if not isinstance(albedo, (int, float)):
            channels = [float(value) for value in albedo]
            if len(channels) != 3:
                raise ValueError("albedo: one grey number or three (blue, green, red), not %d" % len(channels))
            albedo = (channels[0], channels[1], channels[2])
        return cls(albedo, float(values.get("specular", 0.0)), float(values.get("shininess", 50.0)))

    def bgr(self) -> Tuple[float, float, float]:
        """The albedo per channel: blue, green, red."""
        if isinstance(self.albedo, (int, float)):
            return (float(self.albedo),) * 3
        blue, green, red = self.albedo
        return (float(blue), float(green), float(red))


@dataclass(frozen=True)
class GroundTruth:
    """What a camera's last 3D capture truly saw, before any measurement,
    in its capturing camera's frame (mm):

    - ``depth``: float64 (height, width), exact z; 0 where nothing is seen;
    - ``points``: float64 (height, width, 3), exact points; 0 where nothing is seen;
    - ``ids``: int32 (height, width), the id of the object seen; 0 for the
      built-in cell and where nothing is seen;
    - ``unlit``: bool (height, width), surfaces the projector could not light
      (in a shadow, or facing away);
    - ``poses``: object id to the 4 x 4 rigid transform from the object's
      frame to the camera's (its scale not included).
    """

    depth: NDArray[np.float64]
    points: NDArray[np.float64]
    ids: NDArray[np.int32]
    unlit: NDArray[np.bool_]
    poses: Dict[int, Matrix] = field(default_factory=dict)


class _Library:
    """The simulated library beside PyTarn, opened once with its controls' signatures."""

    def __init__(self) -> None:
        path = os.path.join(os.path.dirname(os.path.abspath(PyTarn.__file__)), "libTarn.so.1")
        self.lib = ctypes.CDLL(path)  # the same library PyTarn loaded
        if not hasattr(self.lib, "tarnsim_capture_truth"):
            raise SimulatorError("the camera library in use (%s) is not the simulated one: it has no scene "
                                 "controls" % path)
        text, integer = ctypes.c_char_p, ctypes.c_int
        signatures: Dict[str, List[Any]] = {
            "tarnsim_add_object": [text, integer, text, _DOUBLES, ctypes.c_double, _DOUBLES, ctypes.c_double,
                                   ctypes.c_double],
            "tarnsim_remove_object": [text, integer],
            "tarnsim_set_object_pose": [text, integer, _DOUBLES],
            "tarnsim_get_object_pose": [text, integer, _DOUBLES],
            "tarnsim_object_ids": [text, _INTS, integer],
            "tarnsim_set_builtin_cell": [text, integer],
            "tarnsim_get_board_pose": [text, _DOUBLES],
            "tarnsim_set_device_pose": [text, _DOUBLES],
            "tarnsim_get_device_pose": [text, _DOUBLES],
            "tarnsim_robot_mount": [text, integer, _DOUBLES, _DOUBLES],
            "tarnsim_robot_move": [text, _DOUBLES],
            "tarnsim_capture_truth_size": [ctypes.c_void_p, _INTS, _INTS],
            "tarnsim_capture_truth": [ctypes.c_void_p, integer, integer, _DOUBLES, _DOUBLES, _INTS, _BYTES, integer,
                                      _INTS, _DOUBLES],
            "tarnsim_capture_recorded": [ctypes.c_void_p, ctypes.c_char_p, integer],
        }
        for name, arguments in signatures.items():
            function = getattr(self.lib, name)
            function.argtypes = arguments
            function.restype = ctypes.c_int

    def call(self, name: str, *arguments: Any) -> int:
        """Calls a control; a refusal (-1) raises SimulatorError with the
        library's reason, which this thread's last error holds."""
        result = int(getattr(self.lib, name)(*arguments))
        if result < 0:
            raise SimulatorError("%s: %s" % (name, PyTarn.GetLastErrorMessage() or "refused"), PyTarn.GetLastError())
        return result


_library_lock = threading.Lock()
_opened: Optional[_Library] = None


def _lib() -> _Library:
    global _opened
    with _library_lock:
        if _opened is None:
            _opened = _Library()
        return _opened


def is_simulated() -> bool:
    """Whether PyTarn runs on the simulated library, whose controls this module drives."""
    try:
        _lib()
    except (OSError, SimulatorError):
        return False
    return True


def _text(value: bytes, what: str) -> bytes:
    """The library reads texts up to a NUL: one inside would cut them short."""
    if b"\0" in value:
        raise ValueError("%s contains a NUL character" % what)
    return value


def _serial(serial: str) -> bytes:
    if not isinstance(serial, str):
        raise TypeError("a serial number is a str, not %s" % type(serial).__name__)
    return _text(serial.encode(), "the serial number")


def _matrix(values: ArrayLike, what: str) -> "ctypes.Array[ctypes.c_double]":
    flat = np.asarray(values, dtype=np.float64).ravel()
    if flat.size != 16:
        raise ValueError("%s: 16 numbers (a 4 x 4 matrix) needed, %d given" % (what, flat.size))
    return (ctypes.c_double * 16)(*flat.tolist())


def _read_matrix(name: str, *arguments: Any) -> Matrix:
    out = (ctypes.c_double * 16)()
    _lib().call(name, *arguments, out)
    return np.array(out[:], dtype=np.float64).reshape(4, 4)


def _id(value: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("an object id is an int, not %s" % type(value).__name__)
    if not 0 < int(value) < 2**31:
        raise ValueError("an object id is within 1..2147483647, not %d" % value)
    return int(value)


def add_object(serial: str, id: int, mesh: PathText, pose: ArrayLike, *, scale: float = 1.0,
               material: Union[Material, Mapping[str, Any], None] = None) -> None:
    """Adds an object to the cell of device `serial`: the mesh file (.stl,
    .ply or .obj, held once however many objects show it), a positive id
    unused in the cell, its pose (object to cell) and scale (applied to the
    mesh first), and its material (a Material or a scene file's
    ``"material"`` mapping)."""
    if material is None:
        material = Material()
    elif not isinstance(material, Material):
        material = Material.from_mapping(material)
    albedo = (ctypes.c_double * 3)(*material.bgr())
    _lib().call("tarnsim_add_object", _serial(serial), _id(id), _text(os.fsencode(mesh), "the mesh path"),
                _matrix(pose, "pose"),
                float(scale), albedo, float(material.specular), float(material.shininess))


def remove_object(serial: str, id: int) -> None:
    """Takes an object out of the cell of device `serial` (a part picked)."""
    _lib().call("tarnsim_remove_object", _serial(serial), _id(id))


def set_object_pose(serial: str, id: int, pose4x4: ArrayLike) -> None:
    """Moves an object of the cell of device `serial` to `pose4x4` (object
    to cell, rigid, mm); the next capture shows it there."""
    _lib().call("tarnsim_set_object_pose", _serial(serial), _id(id), _matrix(pose4x4, "pose"))


def object_pose(serial: str, id: int) -> Matrix:
    """Where an object of the cell of device `serial` stands: object to cell."""
    return _read_matrix("tarnsim_get_object_pose", _serial(serial), _id(id))


def object_ids(serial: str) -> List[int]:
    """The ids of the objects in the cell of device `serial`, ascending."""
    while True:
        count = _lib().call("tarnsim_object_ids", _serial(serial), None, 0)
        ids = (ctypes.c_int * max(count, 1))()
        if _lib().call("tarnsim_object_ids", _serial(serial), ids, count) == count:
            return list(ids[:count])


def set_builtin_cell(serial: str, shown: bool) -> None:
    """Shows or hides the built-in cell (plane, markers, board, solids) in
    the cell of device `serial`, as a scene file's ``"builtin_cell"``."""
    _lib().call("tarnsim_set_builtin_cell", _serial(serial), 1 if shown else 0)


def device_pose(serial: str) -> Matrix:
    """Where device `serial` stands: its frame (its left camera's) to the cell's."""
    return _read_matrix("tarnsim_get_device_pose", _serial(serial))


def set_device_pose(serial: str, pose: ArrayLike) -> None:
    """Moves device `serial` in its cell (device to cell, rigid, mm)."""
    if _lib().lib.tarnsim_set_device_pose(_serial(serial), _matrix(pose, "pose")) != 0:
        raise SimulatorError("tarnsim_set_device_pose: no loaded device %s, or the pose is not a rigid transform"
                             % serial)


def board_pose(serial: str) -> Matrix:
    """Where the calibration board of the cell of device `serial` stands:
    board to cell, the board's x along its columns, y along its rows, z into
    it, origin at the grid's centre."""
    return _read_matrix("tarnsim_get_board_pose", _serial(serial))


def _camera_object(camera: Any) -> Any:
    raw = getattr(camera, "raw", camera)
    if not isinstance(raw, (PyTarn.X1, PyTarn.X2)):
        raise TypeError("ground_truth takes a PyTarn.X1 or X2 camera, or a tarn camera; not %s"
                        % type(camera).__name__)
    return raw


def recorded_capture(camera: Any) -> Optional[Dict[str, Any]]:
    """What a replay device's recording holds about the frame `camera` (as
    ground_truth takes it) served at its last 3D capture: {"frame": its
    index in the recording, then "time", "sequence", "timestamp",
    "duration", "temperatures" where recorded}. None for a camera of a
    virtual device, or one without a capture yet."""
    raw = _camera_object(camera)
    depth_map = raw.GetDepthMap()
    if not depth_map.IsValid():
        return None
    view = np.asarray(depth_map)  # held across the calls: its memory names the camera
    key = ctypes.c_void_p(view.ctypes.data)
    function = _lib().lib.tarnsim_capture_recorded
    length = int(function(key, None, 0))
    if length < 0:
        return None
    text = ctypes.create_string_buffer(length + 1)
    function(key, text, length + 1)
    served: Dict[str, Any] = json.loads(text.value.decode("utf-8"))
    return served


def ground_truth(camera: Any) -> GroundTruth:
    """The ground truth of `camera`'s last 3D capture (a PyTarn.X1 or X2, or
    a tarn camera, whose ``.raw`` is one). The camera is named to the
    library by its depth map, which each camera keeps for its life."""
    raw = _camera_object(camera)
    depth_map = raw.GetDepthMap()
    if not depth_map.IsValid():
        raise SimulatorError("ground_truth: the camera has no capture to tell the truth of: "
                             + PyTarn.GetLastErrorMessage(), PyTarn.GetLastError())
    view = np.asarray(depth_map)  # held across the calls: its memory names the camera
    key = ctypes.c_void_p(view.ctypes.data)
    library = _lib()
    width, height = ctypes.c_int(), ctypes.c_int()
    count = library.call("tarnsim_capture_truth_size", key, ctypes.byref(width), ctypes.byref(height))
    shape = (height.value, width.value)
    depth = np.zeros(shape, np.float64)
    points = np.zeros(shape + (3,), np.float64)
    ids = np.zeros(shape, np.int32)
    unlit = np.zeros(shape, np.uint8)
    while True:  # a capture on another thread may add objects between the calls
        object_ids = np.zeros(max(count, 1), np.int32)
        poses = np.zeros((max(count, 1), 4, 4), np.float64)
        found = library.call("tarnsim_capture_truth", key, width, height, depth.ctypes.data_as(_DOUBLES),
                             points.ctypes.data_as(_DOUBLES), ids.ctypes.data_as(_INTS), unlit.ctypes.data_as(_BYTES),
                             count, object_ids.ctypes.data_as(_INTS), poses.ctypes.data_as(_DOUBLES))
        if found <= count:
            break
        count = found
    return GroundTruth(depth, points, ids, unlit.astype(bool),
                       {int(object_ids[i]): poses[i].copy() for i in range(found)})


class Robot:
    """A robot in the cell of device `serial`, its base at `base` (base to
    cell), holding the device on its flange (eye in hand) or the cell's
    calibration board (eye to hand). move() takes the flange to a pose
    (flange to base), and what it holds follows from the next capture on."""

    def __init__(self, serial: str, base: ArrayLike = np.eye(4)) -> None:
        self.serial = serial
        self.base: Matrix = np.asarray(base, dtype=np.float64).reshape(4, 4).copy()
        self.held: Optional[str] = None
        self.flange: Optional[Matrix] = None

    def _mount(self, holds: int, flange_from_held: ArrayLike) -> None:
        _lib().call("tarnsim_robot_mount", _serial(self.serial), holds, _matrix(self.base, "base"),
                    _matrix(flange_from_held, "mounting"))

    def hold_device(self, flange_from_device: ArrayLike) -> None:
        """Mounts the device on the flange: `flange_from_device` maps the
        device's frame (its left camera's) to the flange's."""
        self._mount(_HOLDS_DEVICE, flange_from_device)
        self.held = "device"

    def hold_board(self, flange_from_board: ArrayLike) -> None:
        """Puts the calibration board on the flange: `flange_from_board` maps
        the board's frame (see board_pose) to the flange's."""
        self._mount(_HOLDS_BOARD, flange_from_board)
        self.held = "board"

    def release(self) -> None:
        """Lets go: the device or board stays where the robot left it."""
        identity = np.eye(4)
        _lib().call("tarnsim_robot_mount", _serial(self.serial), _HOLDS_NOTHING, _matrix(identity, "base"),
                    _matrix(identity, "mounting"))
        self.held = None

    def move(self, base_from_flange: ArrayLike) -> None:
        """Moves the flange to `base_from_flange` (flange to base, rigid, mm)."""
        matrix = _matrix(base_from_flange, "flange pose")
        _lib().call("tarnsim_robot_move", _serial(self.serial), matrix)
        self.flange = np.array(matrix[:], dtype=np.float64).reshape(4, 4)
