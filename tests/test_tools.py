"""Calibration and geometry tools as bindings: marker records, detection on
images and arrays (bounded by the detection buffer), array and list lengths
checked before the library reads them, and the result shapes."""
import numpy as np
import pytest

import PyTarn
import simulator


def test_marker_records():
    kind = PyTarn.CodedCircleMarkerType()
    assert (kind.N, kind.r1_to_r0_ratio, kind.r2_to_r0_ratio) == (12, 2.0, 3.0)
    kind.N = 15
    assert kind.N == 15
    marker = PyTarn.CodedCircleMarker()
    assert (marker.x, marker.y, marker.code) == (0.0, 0.0, 0)


def test_overload_order():
    lines = [line for line in PyTarn.DetectCodedCircleMarker.__doc__.splitlines() if line[:1].isdigit()]
    assert "PyTarn.Image" in lines[0] and "numpy.ndarray[numpy.uint8]" in lines[1]
    lines = [line for line in PyTarn.TestAccuracy.__doc__.splitlines() if line[:1].isdigit()]
    assert lines[0].count("arg") == 5 and lines[1].count("arg") == 7


@pytest.mark.parametrize("reported, returned", [(5000, 1000), (-3, 0), (0, 0)])
def test_detection_reads_no_more_than_its_buffer(sim, reported, returned):
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(8, 8))
    sim.rule("DetectCodedCircleMarker", simulator.OVERRIDE_COUNT, code=reported)
    assert len(PyTarn.DetectCodedCircleMarker(image, PyTarn.CodedCircleMarkerType())) == returned
    PyTarn.ImageDestroy(image)


@pytest.mark.parametrize("shape, dtype, image_type", [
    ((48, 64), np.uint8, 1), ((48, 64, 1), np.uint8, 1), ((48, 64, 3), np.uint8, 3),
    ((48, 64, 4), np.uint8, 3), ((48, 64), np.float64, 1),
])
def test_arrays_become_library_images_over_their_bytes(sim, shape, dtype, image_type):
    with sim.recording() as calls:
        assert PyTarn.DetectCodedCircleMarker(np.zeros(shape, dtype), PyTarn.CodedCircleMarkerType()) == []
    (created,) = sim.calls("Image::Create", calls)
    assert (created["type"], created["size"], created["own_memory"]) == (image_type, [64, 48], False)
    assert len(sim.calls("Image::Destroy", calls)) == 1  # the temporary image is released


@pytest.mark.parametrize("array", [np.zeros(10, np.uint8), np.zeros((4, 4, 2), np.uint8),
                                   np.zeros((2, 2, 2, 3), np.uint8)])
def test_arrays_the_library_cannot_read_are_refused(sim, array):
    with sim.recording() as calls:
        with pytest.raises(ValueError):
            PyTarn.DetectCodedCircleMarker(array, PyTarn.CodedCircleMarkerType())
    assert calls == []


def test_two_camera_transform_shapes_on_failure():
    result, rotation, translation = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
        PyTarn.PointMap(), PyTarn.Image(), PyTarn.PointMap(), PyTarn.Image(), PyTarn.CodedCircleMarkerType())
    assert result < 0
    assert (rotation.shape, rotation.dtype, translation.shape) == ((3, 3), np.float64, (3,))
    assert not rotation.any() and not translation.any()


def test_transform_point_cloud_moves_points_in_place():
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 2))
    view = np.asarray(point_map)
    view[...] = (1.0, 2.0, 3.0)
    view[0, 0] = 0.0  # no point: stays
    quarter_turn = np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1]], np.float32)  # converted to float64
    PyTarn.TransformPointCloud(quarter_turn, [10.0, 0.0, 0.0], point_map)
    assert view[1, 1].tolist() == [8.0, 1.0, 3.0] and view[0, 0].tolist() == [0.0, 0.0, 0.0]
    with pytest.raises(ValueError):
        PyTarn.TransformPointCloud(np.eye(2), [0.0, 0.0, 0.0], point_map)  # 4 values for a 3 x 3 rotation
    with pytest.raises(ValueError):
        PyTarn.TransformPointCloud(np.eye(3), [0.0, 0.0], point_map)
    with pytest.raises(TypeError):
        PyTarn.TransformPointCloud("rotation", [0.0, 0.0, 0.0], point_map)
    PyTarn.PointMapDestroy(point_map)


@pytest.mark.parametrize("rows, cols", [(7, 5), (0, 5)])
def test_accuracy_result_lengths(sim, rows, cols):
    with sim.recording() as calls:
        result, centres2d, centres3d, mean, largest = PyTarn.TestAccuracy(PyTarn.Image(), PyTarn.PointMap(),
                                                                         rows, cols, 20.0)
        again = PyTarn.TestAccuracy(PyTarn.Image(), PyTarn.PointMap(), [], [], rows, cols, 20.0)
    assert (len(centres2d), len(centres3d)) == (2 * rows * cols, 3 * rows * cols)
    assert isinstance(mean, float) and again[1:] == (centres2d, centres3d, mean, largest)
    first, second = sim.calls("TestAccuracy", calls)
    assert first == second  # the same library call
    assert (first["centres2d"] is None) is (rows * cols == 0)


def test_accuracy_refusals():
    with pytest.raises(MemoryError):
        PyTarn.TestAccuracy(PyTarn.Image(), PyTarn.PointMap(), -1, 5, 20.0)
    with pytest.raises(ValueError):
        PyTarn.TestAccuracy(PyTarn.Image(), PyTarn.PointMap(), [0.0] * 3, [], 2, 2, 20.0)  # 8 values needed


def test_external_camera_arguments_are_checked():
    args = [PyTarn.Image(), PyTarn.PointMap(), np.zeros(12, np.uint8)] * 3 + [4, 3]
    ok, matrix, rms = PyTarn.GetExternalCameraExtrinsicMatrix(*args, [0.0] * 9, [0.0] * 5)
    assert ok is False and len(matrix) == 16 and isinstance(rms, float)
    with pytest.raises(ValueError):
        PyTarn.GetExternalCameraExtrinsicMatrix(*args, [0.0] * 8, [0.0] * 5)
    short = [PyTarn.Image(), PyTarn.PointMap(), np.zeros(11, np.uint8)] * 3 + [4, 3]
    with pytest.raises(ValueError):
        PyTarn.GetExternalCameraExtrinsicMatrix(*short, [0.0] * 9, [0.0] * 5)
    with pytest.raises(ValueError):
        PyTarn.GetExternalCameraPointMap(PyTarn.PointMap(), 4, 3, [0.0] * 9, [0.0] * 5, [0.0] * 15)


def test_compensator_owns_its_library_object(sim):
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 4))
    with sim.recording() as calls:
        compensator = PyTarn.Compensator_FixedMarkers()
        ok, rms = compensator.Update(point_map, PyTarn.Image())
        ok, same = compensator.Apply(point_map)
        del compensator
    assert isinstance(ok, bool) and isinstance(rms, float)
    np.asarray(same)[0, 0] = (1.0, 2.0, 3.0)
    assert np.asarray(point_map)[0, 0].tolist() == [1.0, 2.0, 3.0]  # the same library point map
    ops = [call["op"] for call in calls]
    assert ops.count("Compensator_FixedMarkers::~Compensator_FixedMarkers") == 1
    PyTarn.PointMapDestroy(point_map)


def test_markers_are_found_in_a_capture(configure_devices, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    configure_devices([{"serial": "MARKERS", "width": 1280, "height": 1024}])
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("MARKERS"))
    assert camera.Open() and camera.Capture2D()
    image = camera.GetImage()
    try:
        kind = PyTarn.CodedCircleMarkerType()
        from_image = PyTarn.DetectCodedCircleMarker(image, kind)
        from_array = PyTarn.DetectCodedCircleMarker(np.asarray(image).copy(), kind)
        assert len(from_image) >= 8  # the markers around the scene's border
        assert len({marker.code for marker in from_image}) == len(from_image)
        assert [(m.x, m.y, m.code) for m in from_array] == [(m.x, m.y, m.code) for m in from_image]
        assert PyTarn.DetectCodedCircleMarker(np.full((1024, 1280), 128, np.uint8), kind) == []
    finally:
        PyTarn.ImageDestroy(image)
        camera.Close()
        PyTarn.X1.Destroy(camera)
