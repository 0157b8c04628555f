"""Replay devices: recordings made by examples/record.py, or assembled by
hand with other tools, served as devices through TARN_SIM_DEVICES."""
import hashlib
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest
from PIL import Image
from plyfile import PlyData, PlyElement

import PyTarn
from example_scripts import EXAMPLES_DIR, run_example_in_process
from in_child import Cases
from open_camera import OpenCamera
from tarn_constants import DEFAULT_COLOUR, DEFAULT_MONO, INVALID_ARGUMENT, UNSUPPORTED, WRONG_STATE

MONO = {"serial": "REC-MONO", "name": "Recorded mono", "width": 320, "height": 256}
COLOUR = {"serial": "REC-COLOUR", "name": "Recorded colour", "width": 320, "height": 200, "color": True,
          "extra": True}
CAMERA_IDS = (PyTarn.CameraID_Left, PyTarn.CameraID_Right, PyTarn.CameraID_Extra)

cases = Cases(__file__)  # the cases that could hang or crash the process run in a child


def start(tmp_path, monkeypatch, devices):
    path = tmp_path / ("devices-%d.json" % len(list(tmp_path.glob("devices-*.json"))))
    path.write_text(json.dumps({"devices": devices}))
    monkeypatch.setenv("TARN_SIM_DEVICES", str(path))
    PyTarn.SystemShutdown()
    return PyTarn.SystemInit()


class Opened(OpenCamera):
    """An X1 or X2 camera on the device with that serial, open."""

    def __init__(self, serial, x2=False):
        super().__init__(PyTarn.SystemFindDevice(serial), PyTarn.X2 if x2 else PyTarn.X1)
        self.x2 = x2

    def capture(self, **fields):
        """Every array of one capture, copied."""
        assert self.camera.Capture(self.options(**fields)), PyTarn.GetLastErrorMessage()
        point_map = self.camera.GetPointMap()
        arrays = {"points": np.array(point_map), "normals": np.array(point_map.GetNormalDataPtr()),
                  "depth": np.array(self.camera.GetDepthMap()), "confidence": np.array(self.camera.GetConfidenceMap())}
        PyTarn.PointMapDestroy(point_map)
        if self.x2:
            arrays["correspondence"] = np.array(self.camera.GetCorrespondMap())
        for camera_id in CAMERA_IDS[:3 if self.x2 else 1]:
            image = self.camera.GetImage(*([camera_id] if self.x2 else []))
            if image.IsValid():
                arrays["image %d" % int(camera_id)] = np.array(image)
                PyTarn.ImageDestroy(image)
        return arrays

    def geometry(self):
        ids = [[c] for c in CAMERA_IDS if self.device.GetDeviceInfo()[1].support_extra or c != PyTarn.CameraID_Extra]
        return [(self.camera.GetIntrinsicParameters(*cid), self.camera.GetExtrinsicMatrix(*cid))
                for cid in (ids if self.x2 else [[]])] + [self.camera.GetCameraResolution()[1].width]


def record(folder, *arguments):
    """Runs examples/record.py as a user would, in this process."""
    run_example_in_process("record.py", *arguments, folder)


def assert_same_arrays(replayed, original):
    assert sorted(replayed) == sorted(original)
    for name, values in original.items():
        assert replayed[name].dtype == values.dtype and np.array_equal(replayed[name], values), name


@pytest.mark.parametrize("device, x2, normals", [(MONO, False, True), (COLOUR, True, False), (COLOUR, True, True)],
                         ids=["x1-mono-normals", "x2-colour", "x2-colour-normals"])
def test_a_recording_replays_every_capture_bit_for_bit(device, x2, normals, configure_devices, tmp_path):
    # Captures are reproducible for a new camera object, noise and all: the
    # recorder's captures are these.
    configure_devices([device])
    camera = Opened(device["serial"], x2)
    originals = [camera.capture(calc_normal=normals) for _ in range(3)]
    geometry, info = camera.geometry(), camera.device.GetDeviceInfo()[1]
    camera.close()
    PyTarn.SystemShutdown()
    folder = tmp_path / "recording"
    record(folder, "--serial", device["serial"], "--frames", "3", *(["--x2"] if x2 else []),
           *(["--normals"] if normals else []))

    configure_devices([{"serial": "REPLAYED", "replay": str(folder)}])
    replay = Opened("REPLAYED", x2)
    replayed_info = replay.device.GetDeviceInfo()[1]
    assert (replayed_info.name, replayed_info.support_x1, replayed_info.support_x2) == (info.name, not x2, x2)
    assert replay.geometry() == geometry
    for original in originals + originals[:1]:  # and round again
        assert_same_arrays(replay.capture(calc_normal=normals), original)
    replay.close()


def write_ply(path, points, dtype="f8", **extra):
    columns = [("x", dtype), ("y", dtype), ("z", dtype)] + [(name, dtype) for name in extra]
    vertices = np.empty(points.shape[0] * points.shape[1], columns)
    for k, axis in enumerate("xyz"):
        vertices[axis] = points[..., k].ravel()
    for name, values in extra.items():
        vertices[name] = values.ravel()
    PlyData([PlyElement.describe(vertices, "vertex")]).write(str(path))


def plane(width, height, z=600.0, fx=300.0):
    """A plane seen by a pinhole camera; a corner without points."""
    v, u = np.mgrid[0:height, 0:width].astype(np.float64)
    points = np.stack([(u - width / 2) * z / fx, (v - height / 2) * z / fx, np.full(u.shape, z)], axis=-1)
    points[:8, :8] = 0
    return points


def hand_made(folder, width=96, height=64, frames=2, manifest=None, with_depth=True):
    """A recording written with plyfile, Pillow and numpy alone."""
    folder.mkdir(parents=True, exist_ok=True)
    entries = []
    for i in range(frames):
        points = plane(width, height, z=600.0 + 10 * i)
        write_ply(folder / ("cloud%d.ply" % i), points)
        grey = (np.arange(width * height) % 251).reshape(height, width).astype(np.uint8)
        Image.fromarray(grey).save(str(folder / ("grey%d.png" % i)))
        entry = {"points": "cloud%d.ply" % i, "image": "grey%d.png" % i}
        if with_depth:
            np.save(str(folder / ("depth%d.npy" % i)), points[..., 2] * (points[..., 2] > 0))
            entry["depth"] = "depth%d.npy" % i
        entries.append(entry)
    k = [300.0, 0.0, width / 2, 0.0, 300.0, height / 2, 0.0, 0.0, 1.0]
    document = {"format": "tarn-recording", "version": 1, "mode": "X1", "width": width, "height": height,
                "cameras": {"Left": {"intrinsics": k, "distortion": [0.0] * 5,
                                     "extrinsic": [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]}},
                "frames": entries}
    document.update(manifest or {})
    (folder / "recording.json").write_text(json.dumps(document))
    return folder


@pytest.mark.parametrize("with_depth", [True, False], ids=["depth-file", "depth-from-points"])
def test_a_recording_assembled_with_other_tools_replays(with_depth, configure_devices, tmp_path):
    folder = hand_made(tmp_path / "by-hand", with_depth=with_depth)
    configure_devices([{"serial": "BY-HAND", "replay": str(folder), "at_end": "stop"}])
    replay = Opened("BY-HAND")
    for i in range(2):
        got = replay.capture(use_auto_noise_removal=False)
        points = plane(96, 64, z=600.0 + 10 * i)
        has = points[..., 2] > 0
        assert np.array_equal(got["points"], points) and got["normals"].shape == (0, 0, 3)
        assert np.array_equal(got["depth"], points[..., 2] * has)
        assert np.array_equal(got["confidence"], has.astype(float))  # no confidence file: 1 where a point is
        assert np.array_equal(got["image 1"], np.asarray(Image.open(str(folder / ("grey%d.png" % i)))))
    assert not replay.camera.Capture(replay.options())
    message = PyTarn.GetLastErrorMessage()
    assert PyTarn.GetLastError() == WRONG_STATE and "served all its 2 frames" in message
    assert message.startswith("X1::Capture: the recording ")  # the operation named once, before the stream's words
    replay.close()


def test_capture_options_apply_to_recorded_points(configure_devices, tmp_path, monkeypatch):
    """Region, truncation, frame and the custom transformation act on the
    recorded points as a virtual capture of the same scene would. The custom
    transformation starts from the camera coordinate_select names, whichever
    camera's frame the points are given in."""
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    configure_devices([COLOUR])
    virtual = Opened(COLOUR["serial"], x2=True)
    roi = PyTarn.ROI(64, 40, 128, 100)
    custom = PyTarn.X2_CustomTransformOptions()
    custom.coordinate_select = PyTarn.X2CustomTransformCoordinate(1)
    turn = np.array([[0, -1, 0, 5], [1, 0, 0, -7], [0, 0, 1, 30], [0, 0, 0, 1]], float)
    custom.SetTransform(turn.ravel())
    cases = [dict(roi=roi, calc_normal=True), dict(transform_to_camera=PyTarn.CameraID_Right, calc_normal=True)]
    expected = [virtual.capture(**fields) for fields in cases]
    custom_cases = [dict(calc_normal=True), dict(transform_to_camera=PyTarn.CameraID_Right, calc_normal=True)]
    assert virtual.camera.SetCustomTransformation(custom)
    expected += [virtual.capture(**fields) for fields in custom_cases]
    virtual.close()
    PyTarn.SystemShutdown()
    folder = tmp_path / "recording"
    record(folder, "--serial", COLOUR["serial"], "--frames", "1", "--x2", "--normals")

    configure_devices([{"serial": "REPLAYED", "replay": str(folder)}])
    replay = Opened("REPLAYED", x2=True)
    got = [replay.capture(**fields) for fields in cases]
    assert replay.camera.SetCustomTransformation(custom)
    got += [replay.capture(**fields) for fields in custom_cases]
    # White balance looks at the scene anew, and would spend a recorded frame.
    assert not replay.camera.AutoWhiteBalance(1, replay.options(), PyTarn.ROI())
    assert PyTarn.GetLastError() == UNSUPPORTED and "replays a recording" in PyTarn.GetLastErrorMessage()
    replay.close()
    # The recorded extrinsics are what GetExtrinsicMatrix gives: floats, so
    # a change of frame agrees to their precision. Normals are the recorded
    # ones, estimated with every neighbour the recording had: a virtual
    # capture cut to the region estimates them with fewer at its edge.
    radius = PyTarn.X2_CaptureOptions().calc_normal_radius
    inner = np.zeros((200, 320), bool)
    inner[roi.y + radius:roi.y + roi.height - radius, roi.x + radius:roi.x + roi.width - radius] = True
    for replayed, wanted, fields in zip(got, expected, cases + custom_cases):
        for name in ("points", "normals", "depth", "correspondence"):
            where = inner if name == "normals" and "roi" in fields else np.ones((200, 320), bool)
            np.testing.assert_allclose(replayed[name][where], wanted[name][where], atol=1e-4, err_msg=name + str(fields))
        np.testing.assert_array_equal(replayed["image 1"], wanted["image 1"])
    roi_points = got[0]["points"][..., 2] > 0
    assert roi_points[40:140, 64:192].mean() > 0.5 and not roi_points[:40].any() and not roi_points[:, 192:].any()


@pytest.mark.parametrize("fields, field", [
    (dict(exposure_time_3d=40), "exposure_time_3d"),
    (dict(gain_2d=2.0), "gain_2d"),
    (dict(capture_mode=PyTarn.CaptureMode_Fast), "capture_mode"),
    (dict(calc_normal=True), "calc_normal"),
    (dict(reflection_filter_threshold=40), "reflection_filter_threshold"),
])
def test_what_a_recording_cannot_honour_is_refused_naming_the_field(fields, field, configure_devices, tmp_path):
    folder = tmp_path / "recording"
    configure_devices([MONO])
    PyTarn.SystemShutdown()
    record(folder, "--serial", MONO["serial"], "--frames", "1")
    configure_devices([{"serial": "REPLAYED", "replay": str(folder)}])
    replay = Opened("REPLAYED")
    assert not replay.camera.Capture(replay.options(**fields))
    assert PyTarn.GetLastError() == INVALID_ARGUMENT and field in PyTarn.GetLastErrorMessage()
    replay.capture()  # the settings in use stay; the refused capture took no frame
    assert not replay.camera.GetAutoNoiseRemovalSetting(replay.options())[0]  # nothing to look at anew
    assert PyTarn.GetLastError() == UNSUPPORTED and "replays a recording" in PyTarn.GetLastErrorMessage()
    replay.close()


def test_replayed_captures_feed_the_calibration_tools(configure_devices, tmp_path, monkeypatch):
    """The two default devices' marker-based transform, from their replays,
    is the one from the original captures."""
    def two_camera_transform(serials):
        captures = []
        for serial in serials:
            camera = Opened(serial)
            assert camera.camera.Capture(camera.options())
            captures.append((camera.camera.GetPointMap(), camera.camera.GetImage()))
            camera.close()
        found = PyTarn.GetTwoCameraTransformByCodedCircleMarker(*captures[0], *captures[1],
                                                                PyTarn.CodedCircleMarkerType())
        for point_map, image in captures:
            PyTarn.PointMapDestroy(point_map)
            PyTarn.ImageDestroy(image)
        return found

    monkeypatch.delenv("TARN_SIM_DEVICES", raising=False)
    PyTarn.SystemShutdown()
    assert PyTarn.SystemInit()
    serials = [DEFAULT_MONO, DEFAULT_COLOUR]
    original = two_camera_transform(serials)
    PyTarn.SystemShutdown()
    for serial in serials:
        record(tmp_path / serial, "--serial", serial, "--frames", "1")
    configure_devices([{"serial": "R" + serial, "replay": str(tmp_path / serial)} for serial in serials])
    result = two_camera_transform(["R" + serial for serial in serials])
    assert original[0] >= 3 and result[0] == original[0]
    for replayed_value, original_value in zip(result[1:], original[1:]):
        assert np.array_equal(replayed_value, original_value)


def snapshot(folder):
    """Every file under `folder` by its path there, with its contents' digest."""
    return {str(path.relative_to(folder)): hashlib.sha256(path.read_bytes()).hexdigest()
            for path in sorted(folder.rglob("*")) if path.is_file()}


def test_a_recording_is_replaced_whole_or_not_at_all(tmp_path):
    devices = tmp_path / "devices.json"
    devices.write_text(json.dumps({"devices": [
        {"serial": "OLD", "width": 160, "height": 128, "scene_distance": 700},
        {"serial": "NEW", "width": 160, "height": 128, "scene_distance": 1000}]}))
    env = dict(os.environ, TARN_SIM_DEVICES=str(devices), TARN_SIM_NOISE="0")
    folder = tmp_path / "recording"

    def recorder(serial, frames, **options):
        return subprocess.Popen([sys.executable, str(EXAMPLES_DIR / "record.py"), "--serial", serial, "--frames",
                                 str(frames), str(folder)], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **options)

    def beside():
        return [path for path in tmp_path.iterdir() if path.name.startswith(".recording.")]

    assert recorder("OLD", 3).wait(timeout=120) == 0
    old = snapshot(folder)
    # Killed while it writes its frames: the earlier recording is as it was.
    for frames_written in (1, 4):
        child = recorder("NEW", 50)
        deadline = time.monotonic() + 120
        while not any((staging / ("%04d" % frames_written)).exists() for staging in beside()):
            assert child.poll() is None and time.monotonic() < deadline, child.stderr.read()
            time.sleep(0.01)
        child.kill()
        child.wait()
        assert snapshot(folder) == old
    assert len(beside()) == 1  # what the last killed recorder was writing (it cleared the one before)
    # Failing on a full disk: the same. The next recorder clears what killed
    # ones left beside the folder, and leaves nothing there itself.
    limit = lambda: (signal.signal(signal.SIGXFSZ, signal.SIG_IGN),  # noqa: E731
                     resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000)))
    child = recorder("NEW", 3, preexec_fn=limit)
    assert child.wait(timeout=120) != 0 and b"File too large" in child.stderr.read()
    assert snapshot(folder) == old and not beside()
    # Run to its end, it replaces the recording whole.
    assert recorder("NEW", 2).wait(timeout=120) == 0
    assert sorted(os.listdir(str(folder))) == ["0000", "0001", "recording.json"] and not beside()
    assert json.loads((folder / "recording.json").read_text())["device"]["serial"] == "NEW"
    # A folder that holds more than a recording is refused before anything is captured.
    (folder / "notes.txt").write_text("mine")
    child = recorder("OLD", 1)
    assert child.wait(timeout=120) != 0 and b"notes.txt" in child.stderr.read()
    assert (folder / "notes.txt").read_text() == "mine"


def manifest_changed(**changes):
    return lambda folder: (folder / "recording.json").write_text(
        json.dumps(dict(json.loads((folder / "recording.json").read_text()), **changes)))


def truncated(file_name, keep):
    return lambda folder: (folder / file_name).write_bytes((folder / file_name).read_bytes()[:keep])


def second_frame_changed(**changes):
    def change(folder):
        document = json.loads((folder / "recording.json").read_text())
        document["frames"][1].update(changes)
        (folder / "recording.json").write_text(json.dumps(document))
    return change


def rewritten(file_name, writer):
    return lambda folder: writer(folder / file_name)


def linked_outside(file_name):
    """The file moved out of the recording's folder, a link to it in its place."""
    def link(folder):
        outside = folder.parent / ("outside-" + file_name)
        shutil.move(str(folder / file_name), str(outside))
        (folder / file_name).symlink_to(os.path.relpath(str(outside), str(folder)))
    return link


def made_a_pipe(file_name):
    def swap(folder):
        (folder / file_name).unlink()
        os.mkfifo(str(folder / file_name))  # no writer: a read would wait for ever
    return swap


K_OUTSIDE = [300.0, 0.0, 400.0, 0.0, 300.0, 32.0, 0.0, 0.0, 1.0]
# Damage to a hand-made recording: (what to do, the file the message names, refused at SystemInit).
BROKEN_RECORDINGS = {
    "missing-point-file": (lambda folder: (folder / "cloud1.ply").unlink(), "cloud1.ply", True),
    "missing-manifest": (lambda folder: (folder / "recording.json").unlink(), "recording.json", True),
    "point-file-of-another-size": (rewritten("cloud1.ply", lambda p: write_ply(p, plane(64, 64))), "cloud1.ply",
                                   True),
    "truncated-point-file": (truncated("cloud1.ply", 20000), "cloud1.ply", False),
    "depth-of-another-shape": (rewritten("depth1.npy", lambda p: np.save(str(p), np.zeros((96, 64)))), "depth1.npy",
                               True),
    "truncated-depth": (truncated("depth1.npy", 3000), "depth1.npy", False),
    "image-of-another-size": (rewritten("grey1.png", lambda p: Image.new("L", (95, 64)).save(str(p))), "grey1.png",
                              False),
    "colour-image-for-a-mono-recording": (rewritten("grey1.png", lambda p: Image.new("RGB", (96, 64)).save(str(p))),
                                          "grey1.png", False),
    "principal-point-outside-the-image": (manifest_changed(cameras={"Left": {
        "intrinsics": K_OUTSIDE, "distortion": [0.0] * 5, "extrinsic": np.eye(4).ravel().tolist()}}),
        "recording.json", True),
    "left-camera-not-the-reference": (manifest_changed(cameras={"Left": {
        "intrinsics": [300.0, 0, 48, 0, 300.0, 32, 0, 0, 1], "distortion": [0.0] * 5,
        "extrinsic": [1.0, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}}), "recording.json", True),
    "file-outside-the-folder": (second_frame_changed(points="../elsewhere.ply"), "recording.json", True),
    "point-file-linked-outside": (linked_outside("cloud1.ply"), "cloud1.ply", True),
    "image-linked-outside": (linked_outside("grey1.png"), "grey1.png", True),
    "manifest-linked-outside": (linked_outside("recording.json"), "recording.json", True),
    "point-file-a-pipe": (made_a_pipe("cloud1.ply"), "cloud1.ply", True),
    "image-a-pipe": (made_a_pipe("grey1.png"), "grey1.png", True),
    "unknown-frame-key": (second_frame_changed(pointz="cloud1.ply"), "recording.json", True),
    "not-json": (lambda folder: (folder / "recording.json").write_text("{"), "recording.json", True),
    "depth-of-int32": (rewritten("depth1.npy", lambda p: np.save(str(p), np.zeros((64, 96), np.int32))),
                       "depth1.npy", True),
    "depth-scale-of-zero": (manifest_changed(depth_scale=0), "recording.json", True),
    "sequence-a-text": (second_frame_changed(sequence="2"), "recording.json", True),
    "duration-negative": (second_frame_changed(duration=-0.5), "recording.json", True),
    "temperatures-a-list": (second_frame_changed(temperatures=[40.0]), "recording.json", True),
}


@pytest.mark.parametrize("damage", list(BROKEN_RECORDINGS))
def test_a_broken_recording_is_refused_naming_the_file(damage, tmp_path, monkeypatch):
    folder = hand_made(tmp_path / "recording")
    spoil, file_name, at_start = BROKEN_RECORDINGS[damage]
    spoil(folder)
    try:
        started = start(tmp_path, monkeypatch, [{"serial": "BROKEN", "replay": str(folder)}])
        assert started != at_start, PyTarn.GetLastErrorMessage()
        if started:
            replay = Opened("BROKEN")
            replay.capture(use_auto_noise_removal=False)  # the first frame is whole
            assert not replay.camera.Capture(replay.options())
            replay.close()
        assert file_name in PyTarn.GetLastErrorMessage()
    finally:
        PyTarn.SystemShutdown()


def test_links_that_stay_inside_the_folder_are_followed(configure_devices, tmp_path):
    # As a copy with its links (cp -a) keeps them: the files in a subfolder,
    # relative links to them, and the folder itself reached through a link.
    folder = hand_made(tmp_path / "linked")
    (folder / "files").mkdir()
    for name in ("cloud1.ply", "grey1.png", "depth1.npy"):
        (folder / name).rename(folder / "files" / name)
        (folder / name).symlink_to(os.path.join("files", name))
    (tmp_path / "link-to-recording").symlink_to(folder)
    configure_devices([{"serial": "LINKED", "replay": str(tmp_path / "link-to-recording")}])
    replay = Opened("LINKED")
    second = [replay.capture(use_auto_noise_removal=False) for _ in range(2)][1]
    replay.close()
    assert np.array_equal(second["points"], plane(96, 64, z=610.0))


def test_a_replay_entry_takes_only_its_own_keys(tmp_path, monkeypatch):
    folder = hand_made(tmp_path / "recording")
    try:
        assert not start(tmp_path, monkeypatch, [{"serial": "R", "replay": str(folder), "width": 640}])
        assert "unknown key \"width\" for a replay device" in PyTarn.GetLastErrorMessage()
        assert not start(tmp_path, monkeypatch, [{"serial": "R", "replay": str(folder), "at_end": "rewind"}])
        assert "at_end" in PyTarn.GetLastErrorMessage()
        # A relative folder is found beside the configuration file.
        shutil.move(str(folder), str(tmp_path / "beside"))
        assert start(tmp_path, monkeypatch, [{"serial": "R", "replay": "beside"}]), PyTarn.GetLastErrorMessage()
    finally:
        PyTarn.SystemShutdown()


def test_a_camera_of_an_unknown_name_is_refused_plainly(tmp_path, monkeypatch):
    folder = hand_made(tmp_path / "recording")
    document = json.loads((folder / "recording.json").read_text())
    document["cameras"]["Top"] = document["cameras"]["Left"]
    (folder / "recording.json").write_text(json.dumps(document))
    try:
        assert not start(tmp_path, monkeypatch, [{"serial": "R", "replay": str(folder)}])
        assert '.cameras: the key "Top" must be "Left", "Right" or "Extra"' in PyTarn.GetLastErrorMessage()
    finally:
        PyTarn.SystemShutdown()


def test_points_a_filter_adds_to_a_recording_get_normals(configure_devices, tmp_path):
    k = [300.0, 0.0, 48.0, 0.0, 300.0, 32.0, 0.0, 0.0, 1.0]
    right = {"intrinsics": k, "distortion": [0.0] * 5,
             "extrinsic": [1.0, 0, 0, 100.0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]}
    folder = hand_made(tmp_path / "holes", with_depth=False, manifest={"mode": "X2"})
    document = json.loads((folder / "recording.json").read_text())
    document["cameras"]["Right"] = right
    (folder / "recording.json").write_text(json.dumps(document))
    holes = (np.array([20, 40, 40]), np.array([30, 50, 51]))
    for i in range(2):
        points = plane(96, 64, z=600.0 + 10 * i)
        points[holes] = 0
        facing = np.where(points[..., 2:] > 0, [0.0, 0.0, -1.0], 0.0)  # towards the camera
        write_ply(folder / ("cloud%d.ply" % i), points, nx=facing[..., 0], ny=facing[..., 1], nz=facing[..., 2])
    configure_devices([{"serial": "HOLES", "replay": str(folder)}])
    replay = Opened("HOLES", x2=True)
    got = replay.capture(use_auto_noise_removal=False, calc_normal=True, pointcloud_completion=True)
    replay.close()
    assert (got["points"][holes][:, 2] > 0).all()  # completion filled them
    has = got["points"][..., 2] > 0
    # Filled points lie on the rays between their neighbours, a hair off the plane.
    np.testing.assert_allclose(got["normals"][has], np.broadcast_to([0.0, 0.0, -1.0], got["normals"][has].shape),
                               atol=1e-3)


@cases.add
def files_swapped_after_start_are_refused_unread():
    """A recording's file turned into a pipe or a link out of its folder after
    SystemInit: the capture that reads it fails naming it, at once, and the
    next capture serves the next frame."""
    import pathlib
    import tempfile
    for swap, name in ((made_a_pipe, "cloud0.ply"), (made_a_pipe, "grey0.png"), (linked_outside, "depth0.npy")):
        base = pathlib.Path(tempfile.mkdtemp())
        folder = hand_made(base / "recording")
        (base / "devices.json").write_text(json.dumps({"devices": [{"serial": "SWAPPED", "replay": str(folder)}]}))
        os.environ["TARN_SIM_DEVICES"] = str(base / "devices.json")
        assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
        replay = Opened("SWAPPED")
        swap(name)(folder)
        assert not replay.camera.Capture(replay.options()) and name in PyTarn.GetLastErrorMessage(), name
        assert replay.camera.Capture(replay.options()), PyTarn.GetLastErrorMessage()
        replay.close()
        PyTarn.SystemShutdown()


@pytest.mark.parametrize("name", cases.names())
def test_in_child(name, tmp_path):
    cases.run(name, tmp_path, timeout=60)


if __name__ == "__main__":
    cases.main()
