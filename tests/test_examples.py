"""The examples, run as a user runs them against small virtual devices: each
writes the files it promises, fails with the library's reason when the
library fails, and gives back everything it took.

Every examples/*.py needs a row in EXAMPLES (files starting with "_" are
shared helpers, not examples)."""
import collections
import json
import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image
from plyfile import PlyData

from example_scripts import EXAMPLES_DIR, run_example_in_process
from poses import turn_degrees

MONO = {"serial": "EX-MONO", "name": "Example mono", "width": 320, "height": 256}
COLOUR = {"serial": "EX-COLOUR", "name": "Example colour", "port": "GigE", "width": 320, "height": 200,
          "color": True, "extra": True, "capture_modes": ["Fast", "Normal", "FixedLineScan"]}
MONO_SIZE, COLOUR_SIZE = (320, 256), (320, 200)


def ply_points(path, size, colour=False, normals=False):
    """The organised grid of points of a PLY, checked to hold some."""
    vertices = PlyData.read(str(path))["vertex"]
    names = set(vertices.data.dtype.names)
    assert colour == ({"red", "green", "blue"} <= names) and normals == ("nx" in names)
    points = np.stack([vertices["x"], vertices["y"], vertices["z"]], axis=-1).reshape(size[1], size[0], 3)
    assert (points[..., 2] > 0).any()
    return points


def ply(size, colour=False, normals=False):
    return lambda path: ply_points(path, size, colour, normals)


def png(size):
    def check(path):
        assert Image.open(str(path)).size == size
    return check


def correspondence(path):
    pixels = np.load(str(path))
    assert pixels.shape == (COLOUR_SIZE[1], COLOUR_SIZE[0], 2) and pixels.dtype == np.float64
    assert (pixels >= 0).all(axis=2).mean() > 0.5


def device_summary(path):
    devices = {entry["serial"]: entry for entry in json.loads(path.read_text())["devices"]}
    assert list(devices) == ["EX-MONO", "EX-COLOUR"]
    assert devices["EX-MONO"]["network"] == {} and devices["EX-MONO"]["port_type"] == "PortType_USB"
    assert len(devices["EX-COLOUR"]["network"]) == 4  # light machine, left, right and the extra camera
    assert "CaptureMode_FixedLineScan" in devices["EX-COLOUR"]["capture_modes"]


def points_only_in_central_half(path):
    width, height = MONO_SIZE
    rows, columns = np.nonzero(ply_points(path, MONO_SIZE, colour=True)[..., 2] > 0)
    assert width // 4 - 8 <= columns.min() and columns.max() < 3 * width // 4 + 8
    assert height // 4 - 2 <= rows.min() and rows.max() < 3 * height // 4 + 2


def markers_drawn(path):
    picture = np.asarray(Image.open(str(path)).convert("RGB"))
    assert picture.shape[:2] == (MONO_SIZE[1], MONO_SIZE[0])
    assert (picture == (255, 0, 0)).all(axis=2).sum() > 100  # the grey image has no pure red


def every_row_scanned(path):
    assert (ply_points(path, COLOUR_SIZE)[..., 2] > 0).any(axis=1).all()


# A second device 150 mm aside and back, turned 8 degrees towards the scene.
TURN = np.radians(-8.0)
ASIDE_POSE = np.array([[np.cos(TURN), 0, np.sin(TURN), 150], [0, 1, 0, 0], [-np.sin(TURN), 0, np.cos(TURN), -150],
                       [0, 0, 0, 1]])
PAIR = [dict(MONO, serial="EX-FIRST", width=640, height=512),
        dict(MONO, serial="EX-ASIDE", width=640, height=512, pose=ASIDE_POSE.ravel().tolist())]


def assert_second_from_first(rotation, translation):
    """The pair's true transform, within 0.05 degrees and 0.2 mm."""
    truth = np.linalg.inv(ASIDE_POSE)  # second from first: the first stands at the cell's origin
    assert turn_degrees(np.asarray(rotation).T @ truth[:3, :3]) < 0.05
    assert np.abs(np.asarray(translation) - truth[:3, 3]).max() < 0.2


def transform_found(path):
    result = json.loads(path.read_text())
    assert result["markers_used"] >= 3 and (result["first"], result["second"]) == ("EX-FIRST", "EX-ASIDE")
    assert_second_from_first(result["rotation"], result["translation_mm"])


def icp_refined(path):
    result = json.loads(path.read_text())
    assert result["markers_used"] >= 3 and (result["first"], result["second"]) == ("EX-FIRST", "EX-ASIDE")
    for name in ("marker_transform", "icp_transform"):
        matrix = np.array(result[name])
        assert_second_from_first(matrix[:3, :3], matrix[:3, 3])
    # The clouds overlap mostly, on surfaces ICP pairs within a fraction of the point spacing.
    assert result["fitness"] > 0.5 and 0 < result["inlier_rmse_mm"] < 1.0
    assert result["moved_degrees"] < 0.05 and result["moved_mm"] < 0.2


def drift_compensated(path):
    result = json.loads(path.read_text())
    assert result["reference_markers"] >= 4 and len(result["captures"]) == 3
    assert all(capture["rms_mm"] < 0.1 for capture in result["captures"])
    corrections = [capture["mean_correction_mm"] for capture in result["captures"]]
    assert corrections == sorted(corrections) and corrections[0] > 0.5  # drift grows a step each capture


def grid_measured(path):
    result = json.loads(path.read_text())
    assert (result["circles"], result["rows"], result["cols"]) == (35, 5, 7)
    assert np.shape(result["centres2d"]) == (35, 2)
    centres = np.reshape(result["centres3d"], (5, 7, 3))
    assert 0 <= result["error_mean_mm"] <= result["error_max_mm"] < 0.1
    assert np.abs(np.linalg.norm(np.diff(centres, axis=1), axis=2) - result["spacing_mm"]).max() < 0.2


def extrinsic_recovered(path):
    result = json.loads(path.read_text())
    found, mounting = np.reshape(result["device_from_external"], (4, 4)), np.reshape(result["mounting"], (4, 4))
    assert result["rms_px"] < 0.1
    assert np.abs(found[:3, 3] - mounting[:3, 3]).max() < 0.2
    assert turn_degrees(found[:3, :3].T @ mounting[:3, :3]) < 0.05


def external_points(path):
    vertices = PlyData.read(str(path))["vertex"]
    assert vertices.count == 1024 * 768 and {"red", "green", "blue"} <= set(vertices.data.dtype.names)
    z = np.asarray(vertices["z"])
    assert (z > 0).mean() > 0.3 and (z >= 0).all()  # a finer grid than the device's: gaps between points


def open3d_cloud(path):
    """Valid points only, with normals and RGB colours in 0..1."""
    vertices = PlyData.read(str(path))["vertex"]
    assert {"nx", "ny", "nz", "red", "green", "blue"} <= set(vertices.data.dtype.names)
    assert 0.5 * MONO_SIZE[0] * MONO_SIZE[1] < vertices.count < MONO_SIZE[0] * MONO_SIZE[1]
    assert (np.asarray(vertices["z"]) > 0).all()
    colours = np.stack([vertices[channel] for channel in ("red", "green", "blue")])
    assert 0 <= colours.min() and colours.max() <= 1 and colours.max() > 0.1
    normals = np.stack([vertices[axis] for axis in ("nx", "ny", "nz")], axis=-1)
    assert np.allclose(np.linalg.norm(normals, axis=1), 1, atol=1e-6)


def opencv_agrees(path):
    result = json.loads(path.read_text())
    assert result["points_compared"] > 0.5 * MONO_SIZE[0] * MONO_SIZE[1]
    assert result["points_projected"] >= result["points_compared"]
    assert result["max_deviation_mm"] < 0.05 and result["max_projection_error_px"] < 0.01
    assert len(result["markers"]) >= 3


def threads_measured(path):
    result = json.loads(path.read_text())
    assert result["device"] == "EX-MONO" and result["parallel_devices"] == ["EX-MONO", "EX-COLOUR"]
    assert len(result["frames"]) == 5
    assert all(frame["valid_points"] > 0 and 300 < frame["mean_depth_mm"] < 1500 for frame in result["frames"])
    assert len(result["alone_s"]) == 2 and min(result["alone_s"] + [result["together_s"]]) > 0


def settings_file(path):
    settings = json.loads(path.read_text())
    assert settings["mode"] == "X1"
    options = settings["capture_options"]
    assert (options["hdr_exposure_times"], options["hdr_exposure_time_content"][:2]) == (2, [8, 30])
    assert (options["confidence_threshold"], options["calc_normal"], options["capture_mode"]) == (0.2, True, "Normal")
    assert options["roi"] == {"x": 80, "y": 64, "width": 160, "height": 128}


def settings_round_trip(path):
    result = json.loads(path.read_text())
    assert result["loaded_from_file"] == result["tuned"]  # noiseless: the same capture again
    assert result["tuned"]["valid_points"] > 0 and result["tuned"]["all_in_roi"] and result["tuned"]["normals"]
    assert result["stored_fields_differing"] == [] and "roi" in result["stored_fields_compared"]


def recording_manifest(path):
    manifest = json.loads(path.read_text())
    assert (manifest["mode"], manifest["width"], manifest["height"]) == ("X1", MONO_SIZE[0], MONO_SIZE[1])
    assert manifest["device"]["name"] == MONO["name"] and len(manifest["frames"]) == 10
    assert manifest["capture_options"]["capture_mode"] == "Normal"


def recorded_frame(path):
    """The frame's files, and beside them the truth of a virtual device's capture."""
    assert sorted(os.listdir(str(path))) == ["confidence.npy", "depth.npy", "image.png", "points.ply", "truth_depth.npy",
                                             "truth_ids.npy", "truth_poses.json", "truth_unlit.npy"]
    points = ply_points(path / "points.ply", MONO_SIZE)
    depth, truth = np.load(str(path / "depth.npy")), np.load(str(path / "truth_depth.npy"))
    assert depth.shape == truth.shape == (MONO_SIZE[1], MONO_SIZE[0])
    measured = points[..., 2] > 0
    assert np.abs(depth - truth)[measured].max() < 1.5  # noiseless: the groove's inter-reflection at most
    assert np.load(str(path / "truth_ids.npy")).dtype == np.int32 and json.loads((path / "truth_poses.json").read_text()) == {}
    assert not (np.load(str(path / "truth_unlit.npy")) & measured).any()


def parts_scored(path):
    """Each part's ADD against the truth, and the success rate from them."""
    result = json.loads(path.read_text())
    parts = result["parts"]
    assert [part["id"] for part in parts] == [100, 101] and all(part["visible_pixels"] > 0 for part in parts)
    for part in parts:
        assert part["success"] == (part["add_mm"] is not None and part["add_mm"] < result["success_threshold_mm"])
    assert result["success_rate"] == sum(part["success"] for part in parts) / 2
    assert result["success_rate"] == 1.0, parts  # two parts apart in the bin: both found
    assert 0.15 * result["diameter_mm"] > result["success_threshold_mm"] > 0.05 * result["diameter_mm"]


def id_colours(path):
    picture = np.asarray(Image.open(str(path)).convert("RGB"))
    assert picture.shape == (512, 640, 3)
    assert len(np.unique(picture.reshape(-1, 3), axis=0)) == 4  # nothing, the bin, two parts


def hand_eye_found(path):
    result = json.loads(path.read_text())
    assert result["views"] == 12 and len(result["board_view_errors"]) == 12
    assert result["rotation_error_deg"] < 0.02 and result["translation_error_mm"] < 0.2
    assert np.allclose(np.array(result["estimate"]), np.array(result["truth"]), atol=0.2)


# example: (devices, {file written: validator})
EXAMPLES = {
    "demo.py": ([MONO, COLOUR], {"capture.ply": ply(MONO_SIZE, colour=True), "capture.png": png(MONO_SIZE)}),
    "list_devices.py": ([MONO, COLOUR], {"devices.json": device_summary}),
    "x1_capture.py": ([MONO, COLOUR], {"x1_capture.ply": ply(MONO_SIZE, colour=True, normals=True),
                                       "x1_capture.png": png(MONO_SIZE)}),
    "x2_capture.py": ([COLOUR, MONO], {"correspondence.npy": correspondence, "left.png": png(COLOUR_SIZE),
                                       "right.png": png(COLOUR_SIZE), "extra.png": png(COLOUR_SIZE),
                                       "x2_capture.ply": ply(COLOUR_SIZE, colour=True)}),
    "hdr_and_roi.py": ([MONO, COLOUR], {"hdr_roi.ply": points_only_in_central_half, "hdr_roi.png": png(MONO_SIZE)}),
    "line_scan.py": ([MONO, COLOUR], {"line_scan.ply": every_row_scanned}),
    "detect_markers.py": ([MONO, COLOUR], {"markers.png": markers_drawn}),
    "view_depth_and_cloud.py": ([MONO, COLOUR], {"depth.png": png((800, 600)), "cloud.png": png((800, 600))}),
    "two_camera_registration.py": (PAIR, {"two_camera_transform.json": transform_found}),
    "fixed_marker_compensator.py": (PAIR[:1], {"compensation.json": drift_compensated}),
    "accuracy_test.py": (PAIR[:1], {"accuracy.json": grid_measured}),
    "external_camera.py": (PAIR[:1], {"external_view.png": png((1024, 768)), "external_camera.ply": external_points,
                                      "external_extrinsic.json": extrinsic_recovered}),
    "open3d_point_cloud.py": ([MONO, COLOUR], {"open3d_cloud.ply": open3d_cloud}),
    "open3d_icp.py": (PAIR, {"icp.json": icp_refined}),
    "opencv_depth_and_projection.py": ([MONO, COLOUR], {"opencv_markers.png": markers_drawn,
                                                        "opencv_check.json": opencv_agrees}),
    "threads.py": ([MONO, COLOUR], {"threads.json": threads_measured}),
    "settings.py": ([MONO, COLOUR], {"settings.json": settings_file, "settings_check.json": settings_round_trip}),
    "record.py": ([MONO, COLOUR], dict({"recording.json": recording_manifest},
                                       **{"%04d" % i: recorded_frame for i in range(10)})),
    "bin_picking.py": (PAIR[:1], {"bin_picking.json": parts_scored, "image.png": png((640, 512)),
                                  "ids.png": id_colours}),
    "hand_eye.py": (PAIR[:1], {"hand_eye.json": hand_eye_found}),
}
# Arguments an example runs with besides the output directory: fewer parts
# keep the pose estimation quick.
ARGUMENTS = {"bin_picking.py": ["--parts", "2"]}


def example_names():
    return sorted(path.name for path in EXAMPLES_DIR.glob("*.py") if not path.name.startswith("_"))


def write_devices(directory, devices):
    path = directory / "devices.json"
    path.write_text(json.dumps({"devices": devices}))
    return path


def run_example(name, directory, devices_file):
    """Runs the example in a fresh interpreter, as a user would; the module
    and any sanitizer preload come from the test run's environment."""
    env = dict(os.environ, TARN_SIM_DEVICES=str(devices_file), TARN_SIM_NOISE="0",
               TARN_SIM_STATE_DIR=str(directory / "state"), MPLCONFIGDIR=str(directory / "matplotlib"))
    return subprocess.run([sys.executable, str(EXAMPLES_DIR / name), *ARGUMENTS.get(name, []), str(directory / "out")],
                          cwd=str(directory),
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                          timeout=300)


def test_every_example_has_a_row():
    missing = sorted(set(example_names()) - set(EXAMPLES))
    assert not missing, "examples without a row in EXAMPLES: %s" % missing
    assert sorted(EXAMPLES) == example_names(), "rows for examples that do not exist"


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_example_writes_what_it_promises(name, tmp_path):
    devices, expected = EXAMPLES[name]
    result = run_example(name, tmp_path, write_devices(tmp_path, devices))
    assert result.returncode == 0, result.stdout + result.stderr
    assert sorted(os.listdir(str(tmp_path / "out"))) == sorted(expected)
    for file_name, validate in expected.items():
        validate(tmp_path / "out" / file_name)


@pytest.mark.parametrize("name", example_names())
def test_example_fails_with_the_library_reason(name, tmp_path):
    broken = tmp_path / "devices.json"
    broken.write_text('{"devices": [{"serial": "BROKEN", "width": 3}]}')  # width below 16: SystemInit fails
    result = run_example(name, tmp_path, broken)
    assert result.returncode != 0
    assert "Traceback" not in result.stderr
    assert "SystemInit" in result.stderr and "devices.json" in result.stderr  # the library's message names the file


@pytest.mark.parametrize("name, devices, missing", [
    ("line_scan.py", [MONO], 'no device offering FixedLineScan in X2 mode among the 1 (EX-MONO) found'),
    ("x2_capture.py", [dict(MONO, x2=False)], 'no device offering dual-camera (X2) mode'),
    ("two_camera_registration.py", [MONO], "needs two devices, found 1 (EX-MONO)"),
    ("threads.py", [COLOUR], "needs two devices, found 1 (EX-COLOUR)"),
])
def test_a_missing_device_is_named_with_the_remedy(name, devices, missing, tmp_path):
    result = run_example(name, tmp_path, write_devices(tmp_path, devices))
    assert result.returncode != 0 and "Traceback" not in result.stderr
    assert missing in result.stderr and "connect one" in result.stderr and "TARN_SIM_DEVICES" in result.stderr


@pytest.mark.parametrize("name, module, package", [
    ("open3d_point_cloud.py", "open3d", "open3d-cpu"),
    ("open3d_icp.py", "open3d", "open3d-cpu"),
    ("opencv_depth_and_projection.py", "cv2", "opencv-python-headless"),
    ("view_depth_and_cloud.py", "matplotlib", "matplotlib"),
    ("detect_markers.py", "PIL", "pillow"),
    ("bin_picking.py", "open3d", "open3d-cpu"),
    ("hand_eye.py", "cv2", "opencv-python-headless"),
])
def test_a_missing_package_is_named_with_the_remedy(name, module, package, monkeypatch):
    monkeypatch.setitem(sys.modules, module, None)  # its import fails as if it were not installed
    monkeypatch.delitem(sys.modules, "open3d_point_cloud", raising=False)  # imported afresh by the ICP example
    with pytest.raises(SystemExit) as exit:
        run_example_in_process(name, run_name="imported")
    assert "needs %s (missing: %s)" % (package, module) in str(exit.value.code)
    assert "pip install %s" % package in str(exit.value.code)


# Operations that hand the caller a library object, and the ones that end it.
TAKEN_AND_GIVEN_BACK = [
    (("SystemInit",), ("SystemShutdown",)),
    (("X1::Create",), ("X1::Destroy",)),
    (("X2::Create",), ("X2::Destroy",)),
    (("X1::Open",), ("X1::Close",)),
    (("X2::Open",), ("X2::Close",)),
    (("X2::StartFixedLineScan",), ("X2::StopFixedLineScan",)),
    (("X1::GetImage", "X2::GetImage", "Image::Create", "Image::Clone", "Image::CreateFromFile"), ("Image::Destroy",)),
    (("X1::GetPointMap", "X2::GetPointMap", "X2::GetFixedLineScanPointMap", "PointMap::Create", "PointMap::Clone",
      "PointMap::CreateFromFile", "GetExternalCameraPointMap"), ("PointMap::Destroy",)),
    (("Compensator_FixedMarkers::Compensator_FixedMarkers",), ("Compensator_FixedMarkers::~Compensator_FixedMarkers",)),
]


def hands_out_an_object(call):
    # A line-scan read into a live map refills it; into an empty handle, or with none, it makes a new one.
    return call["args"].get("map", "0:0").split(":")[1] == "0"


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_example_gives_back_what_it_took(name, tmp_path, monkeypatch, sim):
    import PyTarn
    PyTarn.SystemShutdown()  # the example starts the library with its own devices
    monkeypatch.setenv("TARN_SIM_DEVICES", str(write_devices(tmp_path, EXAMPLES[name][0])))
    monkeypatch.setenv("TARN_SIM_STATE_DIR", str(tmp_path / "state"))
    monkeypatch.setenv("MPLCONFIGDIR", str(tmp_path / "matplotlib"))
    with sim.recording() as calls:
        run_example_in_process(name, *ARGUMENTS.get(name, []), tmp_path / "out")
    counts = collections.Counter(call["op"] for call in calls
                                 if call["op"] != "X2::GetFixedLineScanPointMap" or hands_out_an_object(call))
    for taken, given_back in TAKEN_AND_GIVEN_BACK:
        assert sum(counts[op] for op in taken) == sum(counts[op] for op in given_back), (taken, given_back)
