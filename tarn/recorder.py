"""Recording a device's captures into a folder that a replay device serves
(user guide: Recordings and replay devices), as ``tarn record`` and
examples/record.py do.

A recording is written whole or not at all (tarn._replace_folder): into a
hidden folder beside FOLDER that takes its place once complete. A recorder
interrupted (Ctrl-C, SIGTERM) keeps the frames captured so far as a
recording of that many frames; one killed outright leaves the earlier
recording as it was.

Forms, the trade between size and fidelity (figures: bench/cli.py):

- "exact" (the default): every array bit for bit: points.ply of doubles,
  the images as PNG, depth.npy, confidence.npy (and X2 correspondence.npy)
  of float64. A replay serves the very arrays the device gave.
- "lean": as exact without depth.npy, which a replay derives from the
  points' z, bit for bit the same for the captures recorded here (default
  options: the depth is the points' z in the recording's frame).
- "compact": float32 points (and normals, correspondence), confidence as
  uint16 (count / 65535), no depth: about half the size; points within
  float32's rounding (0.06 µm at 1 m), confidence within 1 / 131070.
"""
import datetime
import json
import os
import shutil
import signal
import time
from concurrent.futures import Future, ThreadPoolExecutor, wait
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

import PyTarn

from ._replace_folder import MANIFEST, foreign_entries, replace_whole
from .camera import Camera
from .frame import Frame
from .library import Library
from .settings import CaptureSettings, X1Settings, X2Settings
from .values import CameraId

FORMS = ("exact", "lean", "compact")
CONFIDENCE_COUNTS = 65535  # a compact confidence map's uint16 count for 1.0
IMAGE_FILES = {CameraId.LEFT: ("image", "image.png"), CameraId.RIGHT: ("right_image", "right.png"),
               CameraId.EXTRA: ("extra_image", "extra.png")}
HDR_TABLES = {"hdr_exposure_time_content": "GetHDRExposureTimeContent", "hdr_gain_content": "GetHDRGainContent",
              "hdr_scan_times_content": "GetHDRScanTimesContent",
              "hdr_projector_brightness_content": "GetHDRProjectorBrightnessContent"}

# Progress: called with (frames done, frames asked for) after each frame.
Progress = Callable[[int, int], None]


class RecordingRefused(ValueError):
    """The folder cannot take a recording (it holds what is not a recording's)."""


@dataclass
class Recorded:
    """What a recorder wrote."""
    folder: str
    serial: str
    mode: str
    width: int
    height: int
    frames: int
    asked: int
    interrupted: bool = False
    bytes_per_frame: float = 0.0
    entries: List[Dict[str, Any]] = field(default_factory=list, repr=False)


def member_name(value: Any) -> str:
    """An enumeration value by its member name without the prefix ("Normal")."""
    names = [name.split("_", 1)[1] for name, member in type(value).__members__.items()
             if int(member) == int(value) and "_" in name]
    words = [name for name in names if not name.isdigit()]
    return str((words or names or [str(int(value))])[0])


def bit_names(bits: Any, enumeration: Any) -> List[str]:
    return [name.split("_", 1)[1] for name, member in enumeration.__members__.items()
            if int(member) & int(bits) and bin(int(member)).count("1") == 1]


def options_record(opts: Any) -> Dict[str, Any]:
    """The module's capture options by field name, enumerations by member name."""
    record: Dict[str, Any] = {}
    for name in dir(opts):
        value = getattr(opts, name)
        if name.startswith("_") or callable(value):
            continue
        if isinstance(value, PyTarn.ROI):
            value = {"x": value.x, "y": value.y, "width": value.width, "height": value.height}
        elif hasattr(type(value), "__members__"):
            value = member_name(value)
        record[name] = value
    for name, getter in HDR_TABLES.items():
        record[name] = [getattr(opts, getter)(i) for i in range(3)]
    return record


def device_description(device: Any, info: Any) -> Dict[str, Any]:
    """The device as a TARN_SIM_DEVICES entry describes one (without what the
    recording itself decides: resolution, colour, mode and cameras)."""
    description = {"serial": info.sn, "name": info.name, "board_model": info.boardmodel,
                   "port": "GigE" if info.type == PyTarn.PortType_GIGE else "USB",
                   "capture_modes": bit_names(info.support_capture_mode, PyTarn.CaptureMode),
                   "projector_colors": bit_names(info.support_color, PyTarn.ProjectorColor),
                   "working_distance_mm": [info.workingdist_near_mm, info.workingdist_far_mm],
                   "protective_cover": info.support_protective_cover, "firmware_match": device.IsFirmwareMatch()}
    if info.type == PyTarn.PortType_GIGE:
        description["address"] = info.port
    try:  # a real device may write its date otherwise; the description needs YYYY-MM-DD
        datetime.date.fromisoformat(info.factroydate)
        description["factory_date"] = info.factroydate
    except ValueError:
        pass
    return description


def camera_geometry(camera: Camera, camera_id: CameraId) -> Dict[str, List[float]]:
    intrinsics = camera.intrinsics(camera_id)
    return {"intrinsics": intrinsics.matrix.ravel().tolist(), "distortion": intrinsics.distortion.tolist(),
            "extrinsic": camera.extrinsics(camera_id).ravel().tolist()}


def write_truth(camera: Any, folder: str) -> None:
    """On the simulated library, the ground truth of a virtual device's last
    capture into `folder` (tarn.sim.ground_truth): exact depth (float64,
    mm), object ids (int32), the pixels the projector could not light
    (bool) and each object's pose in the camera's frame (JSON, id to a
    4 x 4 list). Nothing on a real library or a replay device, which have
    no truth to tell."""
    save_truth(read_truth(camera), folder)


def read_truth(camera: Any) -> Any:
    """The ground truth of the camera's last capture (tarn.sim.GroundTruth),
    or None where there is none to tell."""
    from . import sim
    if not sim.is_simulated():
        return None
    try:
        return sim.ground_truth(camera)
    except sim.SimulatorError as error:
        if error.code == -8:  # Unsupported: a replay device
            return None
        raise


def save_truth(truth: Any, folder: str) -> None:
    """Writes what read_truth read (nothing for None) into `folder`."""
    if truth is None:
        return
    for name, values in (("truth_depth.npy", truth.depth), ("truth_ids.npy", truth.ids),
                         ("truth_unlit.npy", truth.unlit)):
        np.save(os.path.join(folder, name), values)
    with open(os.path.join(folder, "truth_poses.json"), "w") as out:
        json.dump({str(key): pose.tolist() for key, pose in sorted(truth.poses.items())}, out)


def write_float32_ply(path: str, points: NDArray[np.float64], normals: Optional[NDArray[np.float64]]) -> None:
    """An organised binary PLY of float32 coordinates (and normals), as the
    library reads back: width x height vertices row by row."""
    height, width = points.shape[:2]
    columns = [points.reshape(-1, 3)] + ([normals.reshape(-1, 3)] if normals is not None else [])
    values = np.ascontiguousarray(np.concatenate(columns, axis=1), dtype="<f4")
    names = ["x", "y", "z"] + (["nx", "ny", "nz"] if normals is not None else [])
    header = ("ply\nformat binary_little_endian 1.0\ncomment organised point map width %d height %d, vertices row "
              "by row\ncomment unit millimetre\nelement vertex %d\n%send_header\n"
              % (width, height, width * height, "".join("property float %s\n" % name for name in names)))
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        values.tofile(out)


def frame_metadata(frame: Frame) -> Dict[str, Any]:
    """What the host measured about a capture, for its manifest entry."""
    info = frame.info
    return {"time": datetime.datetime.fromtimestamp(info.timestamp, datetime.timezone.utc).isoformat(),
            "sequence": info.sequence, "timestamp": info.timestamp, "duration": round(info.duration, 6),
            "temperatures": dict(info.temperatures)}


def write_frame(frame: Frame, cameras: Tuple[CameraId, ...], form: str, folder: str, stem: str) -> Dict[str, Any]:
    """Writes one frame's files into folder/stem; returns its manifest entry."""
    frame_folder = os.path.join(folder, stem)
    os.makedirs(frame_folder, exist_ok=True)
    entry = frame_metadata(frame)
    points_path = os.path.join(frame_folder, "points.ply")
    if form == "compact":
        write_float32_ply(points_path, frame.points, frame.normals)
    else:
        frame.point_map.save(points_path)
    entry["points"] = stem + "/points.ply"
    for camera_id in cameras:
        key, file_name = IMAGE_FILES[camera_id]
        image = frame.camera_image(camera_id)
        if image is None:
            raise RuntimeError("the capture took no %s image" % camera_id.value.lower())
        image.save(os.path.join(frame_folder, file_name))
        entry[key] = stem + "/" + file_name
    maps: List[Tuple[str, NDArray[Any]]] = []
    if form == "exact":
        maps.append(("depth", frame.depth))
    if form == "compact":
        counts = np.rint(np.clip(frame.confidence, 0.0, 1.0) * CONFIDENCE_COUNTS).astype(np.uint16)
        maps.append(("confidence", counts))
    else:
        maps.append(("confidence", frame.confidence))
    correspondence = frame.correspondence
    if correspondence is not None:
        maps.append(("correspondence", correspondence.astype(np.float32) if form == "compact" else correspondence))
    for key, values in maps:
        np.save(os.path.join(frame_folder, key + ".npy"), values)
        entry[key] = stem + "/" + key + ".npy"
    return entry


def _write_and_close(frame: Frame, ground_truth: Any, cameras: Tuple[CameraId, ...], form: str, folder: str,
                     stem: str) -> Dict[str, Any]:
    """write_frame (then the truth beside it) on the recorder's writing
    thread; a frame that fails is removed whole."""
    try:
        entry = write_frame(frame, cameras, form, folder, stem)
        save_truth(ground_truth, os.path.join(folder, stem))
        return entry
    except BaseException:
        shutil.rmtree(os.path.join(folder, stem), ignore_errors=True)  # no half-written frame is kept
        raise
    finally:
        frame.close()


def folder_size(folder: str) -> int:
    """The bytes of the recording's own files (a virtual device's truth_* files left out)."""
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names
               if not name.startswith("truth_"))


class _Interrupts:
    """SIGTERM taken as Ctrl-C while recording, so either keeps what was captured."""

    def __enter__(self) -> "_Interrupts":
        self.earlier = signal.getsignal(signal.SIGTERM)
        try:
            signal.signal(signal.SIGTERM, signal.default_int_handler)
        except ValueError:  # not the main thread: SIGTERM stays as it was
            self.earlier = None
        return self

    def __exit__(self, *exc: Any) -> None:
        if self.earlier is not None:
            signal.signal(signal.SIGTERM, self.earlier)


def record(serial: Optional[str], frames: int, folder: str, x2: bool = False, normals: bool = False,
           form: str = "exact", progress: Optional[Progress] = None,
           on_frame: Optional[Callable[[Frame, Camera], None]] = None,
           settings: Optional[CaptureSettings] = None, truth: bool = True) -> Recorded:
    """Captures `frames` frames of the device `serial` (None: the first
    offering the mode) into `folder`, replaced whole or not at all.

    `form`: "exact", "lean" or "compact" (the module's docstring). `progress`
    is told after each frame; `on_frame` sees each frame before it is closed
    (tarn record --mcap writes it to a bag too). `truth`: on the simulated
    library, a virtual device's ground truth beside each frame (write_truth;
    about 17 MB more a 1280 x 1024 frame). Raises RecordingRefused for a
    folder holding what is not a recording's, before capturing anything;
    TarnError for the library's failures, OSError for the disk's. Ctrl-C
    (KeyboardInterrupt) or SIGTERM after at least one frame ends the
    recording there: its frames are kept and Recorded.interrupted is set.
    """
    if form not in FORMS:
        raise ValueError("form must be one of %s, not %r" % (", ".join(FORMS), form))
    if frames < 1:
        raise ValueError("frames must be at least 1")
    foreign = foreign_entries(folder)
    if foreign:
        raise RecordingRefused("%s holds what is not a recording's (%s); record into a new or empty folder, or one "
                               "that holds a recording alone" % (folder, ", ".join(foreign[:5])))
    mode = "x2" if x2 else "x1"
    if settings is None:
        settings = X2Settings() if x2 else X1Settings()
    settings = settings.replace(calc_normal=normals) if normals else settings
    made: Dict[str, Recorded] = {}
    with Library() as library, _Interrupts():
        with library.camera(serial, mode=mode) as camera:
            def write(staging: str) -> None:
                made["recorded"] = _record_into(library, camera, settings, frames, staging, form, progress, on_frame,
                                                truth)
            replace_whole(folder, write)
    recorded = made["recorded"]
    recorded.folder = folder
    return recorded


def _record_into(library: Library, camera: Camera, settings: CaptureSettings, frame_count: int, folder: str,
                 form: str, progress: Optional[Progress],
                 on_frame: Optional[Callable[[Frame, Camera], None]], truth: bool) -> Recorded:
    """Captures the frames into `folder` and writes the manifest, last."""
    device = library.device(camera.serial)
    ok, info = device.raw.GetDeviceInfo()
    if not ok:
        raise RuntimeError("GetDeviceInfo: " + PyTarn.GetLastErrorMessage())
    x2 = isinstance(settings, X2Settings)
    cameras = (CameraId.LEFT, CameraId.RIGHT) + ((CameraId.EXTRA,) if info.support_extra and x2 else ())
    if not x2:
        cameras = (CameraId.LEFT,)
    geometry = {camera_id.value: camera_geometry(camera, camera_id) for camera_id in cameras}
    size = camera.resolution
    entries: List[Dict[str, Any]] = []
    colour = False
    interrupted = False
    # A frame's files are written on a thread of their own while the next
    # capture runs (a frame keeps its results through its camera's next
    # capture); at most one frame waits to be written besides the one
    # being written.
    queued: List[Tuple["Future[Dict[str, Any]]", str]] = []

    def written() -> None:
        """Waits for the oldest frame's files and keeps its entry."""
        entry = queued[0][0].result()
        queued.pop(0)
        entries.append(entry)
        if progress is not None:
            progress(len(entries), frame_count)

    with ThreadPoolExecutor(max_workers=1, thread_name_prefix="tarn-record") as writer:
        try:
            for index in range(frame_count):
                stem = "%04d" % index
                frame = camera.capture(settings)
                try:
                    # The camera's last capture: its truth is read before the next one.
                    ground_truth = read_truth(camera) if truth else None
                    image = frame.camera_image(CameraId.LEFT)
                    colour = image is not None and image.pixel_type != "Mono8"
                    if on_frame is not None:
                        on_frame(frame, camera)
                except BaseException:
                    frame.close()
                    raise
                queued.append((writer.submit(_write_and_close, frame, ground_truth, cameras, form, folder, stem),
                               stem))
                while len(queued) > 1:
                    written()
            while queued:
                written()
        except KeyboardInterrupt:
            # The frames captured before the interrupt are kept whole, or not at all.
            while queued:
                try:
                    written()
                except Exception:
                    queued.pop(0)  # its thread removed what it had written
            if not entries:
                raise
            interrupted = True
        except BaseException:
            wait([future for future, _ in queued])  # their thread stops writing before the folder goes
            raise
    opts = settings.to_raw()
    # X1 records with its default camera, Left, in whose frame the points are
    # either way; X2 gives them in the camera transform_to_camera names.
    placement = {"frame": member_name(opts.transform_to_camera)} if x2 else {"camera": "Left", "frame": "Left"}
    mode = "X2" if x2 else "X1"
    manifest: Dict[str, Any] = {
        "format": "tarn-recording", "version": 1, "mode": mode, **placement, "width": size.width,
        "height": size.height, "color": colour, "device": device_description(device.raw, info), "cameras": geometry,
        "capture_options": options_record(opts)}
    if form == "compact":
        manifest["confidence_scale"] = 1.0 / CONFIDENCE_COUNTS
    manifest["frames"] = entries
    with open(os.path.join(folder, MANIFEST), "w") as out:
        json.dump(manifest, out, indent=1)
    return Recorded(folder, camera.serial, mode, size.width, size.height, len(entries), frame_count, interrupted,
                    folder_size(folder) / len(entries), entries)


def progress_bar(stream: Any = None) -> Progress:
    """A one-line progress bar on `stream` (default standard error): frames
    done, rate and time left, redrawn in place."""
    import sys
    out = stream if stream is not None else sys.stderr
    started = time.perf_counter()

    def show(done: int, total: int) -> None:
        elapsed = time.perf_counter() - started
        rate = done / elapsed if elapsed > 0 else 0.0
        width = 30
        filled = int(width * done / total)
        left = (total - done) / rate if rate > 0 else 0.0
        out.write("\r[%s%s] %d/%d frames  %.1f fps  %ds left " % (
            "#" * filled, "." * (width - filled), done, total, rate, int(round(left))))
        if done == total:
            out.write("\n")
        out.flush()
    return show
