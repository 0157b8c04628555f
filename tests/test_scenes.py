"""User scenes in the virtual cell (tarn.sim): scene files and what SystemInit
refuses in them, objects moved between captures, the ground truth of a
capture, the structured-light effects acting on meshes as on the built-in
cell, and the virtual robot."""
import json
import pathlib
import re

import numpy as np
import pytest

import PyTarn
import tarn.hand_eye
import tarn.sim
from scene_meshes import box, groove, meshes, pose, scene_file

SMALL = {"serial": "SCENE-1", "width": 160, "height": 128}
PLATE = (800.0, 640.0, 4.0)  # filling the view at 700 mm


def capture(camera_class=PyTarn.X1, serial="SCENE-1", opts=None, **create):
    """An open camera after one capture (closed and destroyed by the test's shutdown)."""
    camera = camera_class.Create(PyTarn.SystemFindDevice(serial), **create)
    assert camera.Open(), PyTarn.GetLastErrorMessage()
    assert (camera.Capture(opts) if opts else camera.Capture()), PyTarn.GetLastErrorMessage()
    return camera


def points_of(camera):
    point_map = camera.GetPointMap()
    points = np.array(point_map)
    PyTarn.PointMapDestroy(point_map)
    return points


def plate_scene(tmp_path, configure_devices, *extra, device=SMALL, plate_z=700.0, material=None):
    """A plate facing the device (id 1) and the objects given, without the built-in cell."""
    objects = [(1, box(tmp_path, "plate.stl", PLATE), pose(z=plate_z), {"material": material} if material else {})]
    configure_devices([dict(device, scene=str(scene_file(tmp_path, objects + list(extra))))])


@pytest.mark.parametrize("camera_class, create, frame", [
    (PyTarn.X1, {}, PyTarn.CameraID_Left),
    (PyTarn.X1, {"camid": PyTarn.CameraID_Right}, PyTarn.CameraID_Right),
    (PyTarn.X2, {}, PyTarn.CameraID_Left),
], ids=["X1 left", "X1 right", "X2"])
def test_objects_show_with_their_truth_in_the_capturing_camera(camera_class, create, frame, tmp_path,
                                                               configure_devices, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    block = box(tmp_path, "block.stl", (40.0, 30.0, 20.0))
    block_pose = pose(x=-60.0, z=640.0, turn_y_degrees=20.0)
    plate_scene(tmp_path, configure_devices, (9, block, block_pose, {"scale": 1.5}))
    camera = capture(camera_class, **create)
    truth = tarn.sim.ground_truth(camera)
    ok, extrinsic = camera.GetExtrinsicMatrix(frame) if camera_class is PyTarn.X2 else camera.GetExtrinsicMatrix()
    camera_from_device = np.linalg.inv(np.reshape(extrinsic, (4, 4)))
    assert set(truth.poses) == {1, 9}
    assert np.allclose(truth.poses[9], camera_from_device @ block_pose, atol=1e-4)
    assert set(np.unique(truth.ids)) == {1, 9}
    # The plate's front face, exactly, where the truth's own pose puts it
    # (the reported extrinsics are single precision).
    on_plate = truth.ids == 1
    assert np.allclose(truth.poses[1], camera_from_device @ pose(z=700.0), atol=1e-4)
    front = truth.poses[1] @ pose(z=-PLATE[2] / 2)
    distance = (truth.points[on_plate] - front[:3, 3]) @ front[:3, 2]
    assert np.abs(distance).max() < 1e-9 and np.array_equal(truth.depth, truth.points[..., 2])
    # The block, scaled 1.5, hides the plate beneath it and casts a shadow on it.
    assert 0 < (truth.ids == 9).sum() < on_plate.sum() and truth.unlit[on_plate].any()
    # Without the instrument's artefacts the points are the truth but where
    # light from the block's sides biases the plate's decoding.
    points = points_of(camera)
    measured = points[..., 2] > 0
    assert not (measured & truth.unlit).any()
    error = np.linalg.norm(points - truth.points, axis=2)[measured]
    assert np.median(error) < 1e-9 and error.max() < 1.5


def test_the_documented_example_scene_shows_its_bin_and_parts(configure_devices):
    """examples/scene.json, the README's example, with the project's meshes."""
    example = pathlib.Path(__file__).resolve().parent.parent / "examples" / "scene.json"
    configure_devices([dict(SMALL, width=320, height=256, scene=str(example))])
    truth = tarn.sim.ground_truth(capture())
    assert set(np.unique(truth.ids)) == {0, 1, 100, 101}
    assert np.allclose(truth.poses[101][:3, 3], (60, -30, 678.4))


def test_a_tarn_camera_is_named_by_its_raw_camera(tmp_path, configure_devices):
    plate_scene(tmp_path, configure_devices)
    with pytest.raises(TypeError):
        tarn.sim.ground_truth("SCENE-1")
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("SCENE-1"))
    assert camera.Open()
    with pytest.raises(tarn.sim.SimulatorError, match="no capture"):
        tarn.sim.ground_truth(camera)
    assert camera.Capture()

    class TarnCamera:  # what a tarn camera offers: its PyTarn object as .raw
        raw = camera
    assert np.array_equal(tarn.sim.ground_truth(TarnCamera()).depth, tarn.sim.ground_truth(camera).depth)


@pytest.mark.parametrize("object_entry, mesh_bytes, reason", [
    ({"mesh": "missing.stl"}, None, 'mesh file ".*missing.stl" not found'),
    ({}, b"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n", "cannot be read as stl"),
    ({}, b"\0" * 80 + b"\x10\0\0\0" + b"\0" * 100, "cannot be read as stl"),
    ({}, b"solid x\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
         b"endsolid x\n", "vertex 0 is not finite"),
    ({"material": {"albedo": 0.5, "gloss": 2}}, b"", 'unknown key "gloss"'),
    ({"material": {"albedo": [0.5, 2, 0.5]}}, b"", "albedo: each channel must be within 0..1"),
    ({"id": 3}, b"", "the id is used twice"),
    ({"pose": [2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}, b"", "not a rigid transform"),
    ({"colour": 1}, b"", 'unknown key "colour"'),
], ids=["missing mesh", "truncated ascii", "truncated binary", "nan vertex", "unknown material key",
        "albedo out of range", "id twice", "pose not rigid", "unknown key"])
def test_bad_scenes_fail_system_init_naming_the_file_and_the_object(object_entry, mesh_bytes, reason, tmp_path,
                                                                    monkeypatch):
    good = box(tmp_path, "good.stl", (10, 10, 10))
    (tmp_path / "bad.stl").write_bytes(mesh_bytes or b"")
    second = dict({"id": 7, "mesh": "bad.stl" if mesh_bytes else "good.stl", "pose": pose().ravel().tolist()},
                  **object_entry)
    (tmp_path / "scene.json").write_text(json.dumps({"objects": [
        {"id": 3, "mesh": good.name, "pose": pose(z=500).ravel().tolist()}, second]}))
    (tmp_path / "devices.json").write_text(json.dumps({"devices": [dict(SMALL, scene="scene.json")]}))
    monkeypatch.setenv("TARN_SIM_DEVICES", str(tmp_path / "devices.json"))
    PyTarn.SystemShutdown()
    assert not PyTarn.SystemInit()
    message = PyTarn.GetLastErrorMessage()
    assert "devices[0].scene" in message and str(tmp_path / "scene.json") in message
    assert "objects[1] (id %d)" % second["id"] in message
    assert re.search(reason, message), message


def test_degenerate_triangles_are_skipped(tmp_path, configure_devices):
    triangles = meshes.box_faces((-5, -5, -5), (5, 5, 5), 100.0)
    corner = np.zeros(3)
    triangles += [(corner, corner, np.ones(3)), (corner, np.ones(3), 2 * np.ones(3))]  # a repeated corner, a line
    meshes.write_stl(str(tmp_path / "odd.stl"), triangles, "odd")
    configure_devices([dict(SMALL, scene=str(scene_file(tmp_path, [(4, tmp_path / "odd.stl", pose(z=500), {})])))])
    assert (tarn.sim.ground_truth(capture()).ids == 4).any()


def test_objects_move_come_and_go_between_captures(tmp_path, configure_devices):
    block = box(tmp_path, "block.stl", (40.0, 40.0, 20.0))
    plate_scene(tmp_path, configure_devices, (2, block, pose(x=-80, z=600), {}))
    camera = capture()
    seen_before = tarn.sim.ground_truth(camera).ids == 2
    tarn.sim.set_object_pose("SCENE-1", 2, pose(x=80, z=600))
    tarn.sim.add_object("SCENE-1", 5, block, pose(y=60, z=650), material=tarn.sim.Material(albedo=(0.2, 0.4, 0.9)))
    assert tarn.sim.object_ids("SCENE-1") == [1, 2, 5]
    assert np.allclose(tarn.sim.object_pose("SCENE-1", 2), pose(x=80, z=600))
    assert camera.Capture()
    truth = tarn.sim.ground_truth(camera)
    seen_after = truth.ids == 2
    assert seen_before.any() and seen_after.any() and not (seen_before & seen_after).any()
    assert (truth.ids == 5).any() and set(truth.poses) == {1, 2, 5}
    tarn.sim.remove_object("SCENE-1", 5)
    assert camera.Capture()
    assert not (tarn.sim.ground_truth(camera).ids == 5).any()

    refusals = [(lambda: tarn.sim.set_object_pose("SCENE-1", 5, np.eye(4)), "no object 5"),
                (lambda: tarn.sim.add_object("SCENE-1", 2, block, np.eye(4)), "object 2 is already in the scene"),
                (lambda: tarn.sim.add_object("SCENE-1", 6, tmp_path / "none.stl", np.eye(4)), "not found"),
                (lambda: tarn.sim.add_object("SCENE-1", 6, block, 2 * np.eye(4)), "not a rigid transform"),
                (lambda: tarn.sim.add_object("NO-SUCH", 6, block, np.eye(4)), "no loaded device NO-SUCH"),
                (lambda: tarn.sim.add_object("SCENE-1", 6, block, np.eye(4), material={"shine": 3}), "shine"),
                (lambda: tarn.sim.add_object("SCENE-1", 6, str(block) + "\0.txt", np.eye(4)), "NUL"),
                (lambda: tarn.sim.remove_object("SCENE-1\0", 2), "NUL")]
    for call, reason in refusals:
        with pytest.raises((tarn.sim.SimulatorError, ValueError), match=reason):
            call()
    assert tarn.sim.object_ids("SCENE-1") == [1, 2]


def test_devices_naming_one_scene_file_share_its_objects(tmp_path, configure_devices):
    scene = scene_file(tmp_path, [(1, box(tmp_path, "plate.stl", PLATE), pose(z=700), {})])
    aside = pose(x=100, z=-50, turn_y_degrees=-6)
    configure_devices([dict(SMALL, scene=scene.name), dict(SMALL, serial="SCENE-2", scene=str(scene),
                                                          pose=aside.ravel().tolist()),
                       dict(SMALL, serial="SCENE-3")])
    tarn.sim.add_object("SCENE-2", 8, tmp_path / "plate.stl", pose(z=650), scale=0.2)
    assert tarn.sim.object_ids("SCENE-1") == [1, 8] and tarn.sim.object_ids("SCENE-3") == []
    truth = tarn.sim.ground_truth(capture(serial="SCENE-2"))
    assert np.allclose(truth.poses[8], np.linalg.inv(aside) @ pose(z=650), atol=1e-9)


def plate_points(tmp_path, configure_devices, monkeypatch, noise="0", opts=None, device=SMALL, plate_z=700.0,
                 material=None, extra=()):
    monkeypatch.setenv("TARN_SIM_NOISE", noise)
    plate_scene(tmp_path, configure_devices, *extra, device=device, plate_z=plate_z, material=material)
    camera = capture(opts=opts)
    return points_of(camera), tarn.sim.ground_truth(camera)


def long_exposure():
    """Bright enough for a highlight to saturate, not a matte surface."""
    opts = PyTarn.X1_CaptureOptions()
    opts.exposure_time_3d = 15
    return opts


def test_the_structured_light_model_acts_on_meshes(tmp_path, configure_devices, monkeypatch):
    # Noise along the viewing ray, and none without the instrument's artefacts.
    for noise, spread in (("1", lambda s: 0.02 < s < 1.0), ("0", lambda s: s < 1e-9)):
        points, truth = plate_points(tmp_path, configure_devices, monkeypatch, noise=noise)
        measured = points[..., 2] > 0
        along = np.linalg.norm(points[measured], axis=1) - np.linalg.norm(truth.points[measured], axis=1)
        assert spread(along.std()), (noise, along.std())
    # The working range: a plate beyond it is measured at ever fewer pixels.
    near, _ = plate_points(tmp_path, configure_devices, monkeypatch)
    far, _ = plate_points(tmp_path, configure_devices, monkeypatch, plate_z=1900.0)
    assert (far[..., 2] > 0).sum() < 0.5 * (near[..., 2] > 0).sum()
    # A glossy material mirrors the projector: its highlight saturates.
    matte, _ = plate_points(tmp_path, configure_devices, monkeypatch, opts=long_exposure())
    glossy, truth = plate_points(tmp_path, configure_devices, monkeypatch, opts=long_exposure(),
                                 material={"albedo": 0.3, "specular": 4.0, "shininess": 30})
    assert (glossy[..., 2] > 0).sum() < (matte[..., 2] > 0).sum() - 50
    # Mixed pixels at a step: some decode between the two surfaces.
    block = box(tmp_path, "block.stl", (80.0, 200.0, 20.0))
    stepped, truth = plate_points(tmp_path, configure_devices, monkeypatch, noise="1",
                                  extra=[(2, block, pose(x=-60, z=600), {})])
    z = stepped[..., 2]
    assert ((z > 615) & (z < 690)).sum() >= 3


@pytest.mark.parametrize("mode, bias", [("Normal", (0.15, 2.0)), ("AntiInterReflection", (0.0, 0.1))])
def test_a_concave_mesh_lights_itself(mode, bias, tmp_path, configure_devices, monkeypatch):
    """Inside a V-shaped trough each wall lights the other: the decoded depth
    is biased the more, the nearer the crease, as in the built-in groove."""
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    trough = groove(tmp_path, "groove.stl")
    device = dict(SMALL, capture_modes=["Normal", "AntiInterReflection"])
    configure_devices([dict(device, scene=str(scene_file(tmp_path, [(6, trough, pose(z=750), {})])))])
    opts = PyTarn.X1_CaptureOptions()
    opts.capture_mode = getattr(PyTarn, "CaptureMode_" + mode)
    camera = capture(opts=opts)
    truth, points = tarn.sim.ground_truth(camera), points_of(camera)
    inside = (truth.ids == 6) & (points[..., 2] > 0)
    along = np.linalg.norm(points, axis=2) - np.linalg.norm(truth.points, axis=2)
    near_crease = inside & (truth.depth > 735)
    assert bias[0] <= along[near_crease].mean() <= bias[1]
    assert (along[inside] >= -1e-9).all()


def test_the_robot_moves_what_it_holds(tmp_path, configure_devices):
    configure_devices([SMALL])
    base, flange = pose(x=-400, z=-200, turn_y_degrees=30), pose(x=120, y=-40, z=300, turn_y_degrees=-25)
    robot = tarn.sim.Robot("SCENE-1", base)
    with pytest.raises(tarn.sim.SimulatorError, match="no robot is mounted"):
        robot.move(flange)
    mount = pose(y=30, z=100, turn_y_degrees=5)
    robot.hold_device(mount)
    robot.move(flange)
    assert np.allclose(tarn.sim.device_pose("SCENE-1"), base @ flange @ mount)
    board_before = tarn.sim.board_pose("SCENE-1")
    robot.hold_board(mount)
    robot.move(pose(z=10) @ flange)
    assert np.allclose(tarn.sim.board_pose("SCENE-1"), base @ pose(z=10) @ flange @ mount)
    assert not np.allclose(board_before, tarn.sim.board_pose("SCENE-1"))
    robot.release()
    with pytest.raises(tarn.sim.SimulatorError, match="no robot is mounted"):
        robot.move(flange)
    assert np.allclose(tarn.sim.board_pose("SCENE-1"), base @ pose(z=10) @ flange @ mount), "let go where it was"


@pytest.mark.parametrize("noise, within_degrees, within_mm", [("0", 0.02, 0.2), ("1", 0.1, 0.5)],
                         ids=["noiseless", "full model"])
def test_eye_to_hand_calibration_finds_the_fixed_camera(noise, within_degrees, within_mm, tmp_path, configure_devices,
                                                        monkeypatch):
    """The board on the flange, the device fixed: the camera's place in the
    robot's base, against the truth. The board is measured in the image, so
    the full model's systematic depth error, which turns the board's pose in
    the point map by about 0.2 degrees here, stays out of the result."""
    monkeypatch.setenv("TARN_SIM_NOISE", noise)
    configure_devices([dict(SMALL, width=640, height=512)])
    base = pose(x=300, y=-200, z=900, turn_y_degrees=-70)  # base to cell (the device at the identity)
    mount = pose(z=-30)  # the board 30 mm in front of the flange
    robot = tarn.sim.Robot("SCENE-1", base)
    robot.hold_board(mount)
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("SCENE-1"))
    assert camera.Open()
    near = PyTarn.X1_CaptureOptions()
    near.exposure_time_3d = 7  # the white board, nearer than the plane, would saturate at the default
    rng = np.random.default_rng(5)
    flanges, views = [], []
    for _ in range(6):
        tilt = turn(rng.uniform(-12, 12, size=3))
        cell_from_board = pose(x=rng.uniform(-30, 30), y=rng.uniform(-20, 20), z=rng.uniform(620, 720)) @ tilt
        flange = np.linalg.inv(base) @ cell_from_board @ np.linalg.inv(mount)
        robot.move(flange)
        assert camera.Capture(near)
        views.append(tarn.hand_eye.board_view(camera))
        flanges.append(flange)
    estimate = tarn.hand_eye.calibrate(flanges, views, eye_in_hand=False)
    degrees, millimetres = tarn.hand_eye.pose_error(estimate, np.linalg.inv(base))  # camera (the device) to base
    assert degrees < within_degrees and millimetres < within_mm


@pytest.mark.parametrize("camera_class", [PyTarn.X1, PyTarn.X2], ids=["X1", "X2"])
def test_the_board_is_measured_in_the_image(camera_class, configure_devices, monkeypatch):
    """The board's pose from the image and the reported calibration keeps
    the point map's systematic depth error out (full model, the built-in
    cell's board at the identity device pose)."""
    monkeypatch.setenv("TARN_SIM_NOISE", "1")
    configure_devices([dict(SMALL, width=640, height=512)])
    view = tarn.hand_eye.board_view(capture(camera_class))
    truth = tarn.sim.board_pose("SCENE-1")
    degrees, millimetres = tarn.hand_eye.pose_error(view.pose, truth)
    assert degrees < 0.05 and millimetres < 0.15  # X1's point map: 0.13 degrees, 0.42 mm
    assert np.abs(view.reprojection(view.pose)).max() < 0.2  # pixels


def turn(degrees):
    """A 4 x 4 turn by the rotation vector of `degrees` about x, y and z."""
    import cv2
    matrix = np.eye(4)
    matrix[:3, :3] = cv2.Rodrigues(np.radians(np.asarray(degrees, float)))[0]
    return matrix
