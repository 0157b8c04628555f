"""Point maps: the point and normal views, PLY files, cloning and
destruction."""
import numpy as np
import pytest
from plyfile import PlyData, PlyElement

import PyTarn
from tarn_constants import INVALID_ARGUMENT, NOT_FOUND, FORMAT_ERROR


@pytest.fixture
def make_map():
    """Point maps that are destroyed after the test; invalid points are
    (0, 0, 0)."""
    made = []

    def make(width, height, normals=False, seed=1):
        kind = PyTarn.PointsNormals if normals else PyTarn.PointsOnly
        point_map = PyTarn.PointMapCreate(kind, PyTarn.Size(width, height))
        made.append(point_map)
        rng = np.random.default_rng(seed)
        points = np.asarray(point_map)
        points[...] = rng.uniform(-500, 500, points.shape)
        points[..., 2] = rng.uniform(300, 1500, points.shape[:2])
        points[rng.random(points.shape[:2]) < 0.1] = 0.0
        if normals:
            directions = rng.normal(size=points.shape)
            np.asarray(point_map.GetNormalDataPtr())[...] = directions / np.linalg.norm(directions, axis=2,
                                                                                     keepdims=True)
        return point_map

    yield make
    for point_map in made:
        PyTarn.PointMapDestroy(point_map)


def test_points_are_viewed_in_place(make_map):
    point_map = make_map(1280, 1024)
    view = memoryview(point_map)
    assert (view.format, view.itemsize, view.shape, view.strides, view.readonly) == (
        "d", 8, (1024, 1280, 3), (30720, 24, 8), False)
    np.asarray(point_map)[5, 6] = (1.0, 2.0, 3.0)
    assert np.asarray(point_map)[5, 6].tolist() == [1.0, 2.0, 3.0]
    assert np.asarray(PyTarn.PointMap()).shape == (0, 0, 3)
    assert PyTarn.PointMapTypeToString(PyTarn.PointsNormals) == "PointsNormals"


def test_normals(make_map):
    plain = make_map(40, 30)
    record = plain.GetNormalDataPtr()
    assert record.IsValid() is False
    assert (record.GetSize().width, record.GetSize().height) == (40, 30)
    assert memoryview(record).nbytes == 0  # no normals, no memory
    fresh = PyTarn.NormalData()
    assert fresh.IsValid() is False and fresh.GetSize().width == 0 and memoryview(fresh).nbytes == 0

    with_normals = make_map(40, 30, normals=True)
    record = with_normals.GetNormalDataPtr()
    view = memoryview(record)
    assert record.IsValid() and (view.shape, view.strides, view.readonly) == ((30, 40, 3), (960, 24, 8), False)
    np.asarray(record)[0, 0] = (0.0, 0.0, 1.0)
    assert np.asarray(with_normals.GetNormalDataPtr())[0, 0].tolist() == [0.0, 0.0, 1.0]


@pytest.mark.parametrize("binary", [True, False])
@pytest.mark.parametrize("unit, scale", [(PyTarn.Millimeter, 1.0), (PyTarn.Meter, 0.001)])
@pytest.mark.parametrize("normals", [False, True])
def test_files_restore_the_map_exactly(make_map, tmp_path, binary, unit, scale, normals):
    point_map = make_map(64, 48, normals=normals)
    path = str(tmp_path / "map.ply")
    assert point_map.Save(path, unit, binary)
    restored = PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(64, 48), unit)
    try:
        assert restored.IsValid()
        assert np.allclose(np.asarray(restored), np.asarray(point_map), rtol=1e-15, atol=0)
        if scale == 1.0:
            assert np.array_equal(np.asarray(restored), np.asarray(point_map))
        assert restored.GetNormalDataPtr().IsValid() is normals
        if normals:
            assert np.array_equal(np.asarray(restored.GetNormalDataPtr()), np.asarray(point_map.GetNormalDataPtr()))
        # An independent reader sees the organised grid, in the unit asked for.
        vertices = PlyData.read(path)["vertex"]
        xyz = np.stack([vertices["x"], vertices["y"], vertices["z"]], axis=1)
        assert xyz.shape == (64 * 48, 3)
        assert np.allclose(xyz, np.asarray(point_map).reshape(-1, 3) * scale, rtol=1e-15, atol=0)
        assert PlyData.read(path).text is not binary
    finally:
        PyTarn.PointMapDestroy(restored)


@pytest.mark.parametrize("colours", [False, True])
def test_large_files_restore_exactly(make_map, tmp_path, colours):
    """Files beyond the reader's buffer, whose records are read straight into
    the map (and packed in place when colours follow the points)."""
    point_map = make_map(701, 613)  # a record straddles each buffer's end
    points = np.asarray(point_map)
    points[-1, -5:] = np.nan  # NaN in the last run: "no point"
    path = str(tmp_path / "large.ply")
    image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(701, 613))
    assert (point_map.SaveWithImage(path, image) if colours else point_map.Save(path, PyTarn.Millimeter, True))
    PyTarn.ImageDestroy(image)
    restored = PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(701, 613), PyTarn.Millimeter)
    expected = np.where(np.isnan(points).any(axis=2, keepdims=True), 0.0, points)
    assert np.array_equal(np.asarray(restored), expected)
    PyTarn.PointMapDestroy(restored)
    with open(path, "r+b") as cut:  # truncated within the records read straight
        cut.truncate(cut.seek(0, 2) - 1000)
    assert not PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(701, 613), PyTarn.Millimeter).IsValid()
    assert PyTarn.GetLastError() == FORMAT_ERROR and "truncated" in PyTarn.GetLastErrorMessage()


def test_colours_come_from_an_image_of_the_same_size(make_map, tmp_path):
    point_map = make_map(32, 24)
    image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(32, 24))
    bgr = np.asarray(image)
    bgr[...] = np.random.default_rng(3).integers(0, 256, bgr.shape, dtype=np.uint8)
    path = str(tmp_path / "coloured.ply")
    assert point_map.SaveWithImage(path, image)
    vertices = PlyData.read(path)["vertex"]
    rgb = np.stack([vertices["red"], vertices["green"], vertices["blue"]], axis=1)
    assert np.array_equal(rgb, bgr[..., ::-1].reshape(-1, 3))
    small = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(16, 12))
    assert point_map.SaveWithImage(path, small) is False
    assert PyTarn.GetLastError() == INVALID_ARGUMENT
    PyTarn.ImageDestroy(image)
    PyTarn.ImageDestroy(small)


def test_save_arguments_reach_the_library(make_map, sim, tmp_path):
    point_map = make_map(4, 4)
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(4, 4))
    path = str(tmp_path / "a.ply")
    with sim.recording() as calls:
        point_map.Save(path)
        point_map.Save(path, PyTarn.Meter, False)
        point_map.SaveWithImage(filename=path, image=image)
        point_map.Save(filename=path, isBinary=False, unit=PyTarn.Millimeter)
    saves = sim.calls("PointMap::Save", calls)
    assert [(args["unit"], args["binary"]) for args in saves] == [(1, True), (0, False), (1, True), (1, False)]
    assert saves[0]["image"] == "0:0" and saves[2]["image"] != "0:0"
    with pytest.raises(TypeError):
        point_map.Save(path, 1)  # a unit must be a PointMapUnitEnum member
    PyTarn.ImageDestroy(image)


def test_organised_files_of_other_writers_load(tmp_path):
    grid = np.zeros(6 * 4, dtype=[("x", "f4"), ("y", "f4"), ("z", "f4"), ("intensity", "u1")])
    grid["x"] = np.arange(24)
    grid["y"] = -np.arange(24)
    grid["z"] = 0.5
    grid["z"][3] = np.nan  # another writer's way of saying "no point"
    path = str(tmp_path / "other.ply")
    PlyData([PlyElement.describe(grid, "vertex")], byte_order=">").write(path)
    point_map = PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(6, 4), PyTarn.Meter)
    points = np.asarray(point_map)
    assert points.shape == (4, 6, 3)
    assert points[0, 1].tolist() == [1000.0, -1000.0, 500.0]
    assert points[0, 3].tolist() == [0.0, 0.0, 0.0]
    PyTarn.PointMapDestroy(point_map)


@pytest.mark.parametrize("content, size, code", [
    (None, (4, 4), NOT_FOUND),
    (b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
     b"end_header\n1 2 3\n4 5 6\n7 8 9\n", (2, 2), FORMAT_ERROR),  # 3 vertices for a 2 x 2 map
    (b"ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty double x\nproperty double y\n"
     b"property double z\nend_header\n" + b"\0" * 50, (2, 2), FORMAT_ERROR),  # truncated
    (b"not a ply file", (2, 2), FORMAT_ERROR),
])
def test_unreadable_files_fail_cleanly(sim, tmp_path, content, size, code):
    path = tmp_path / "broken.ply"
    if content is not None:
        path.write_bytes(content)
    point_map = PyTarn.PointMap.CreateFromFile(str(path), PyTarn.Size(*size), PyTarn.Millimeter)
    assert not point_map.IsValid()
    assert PyTarn.GetLastError() == code


@pytest.mark.parametrize("writer", ["ours", "obj_info"])
def test_a_size_that_contradicts_the_files_grid_is_refused(make_map, tmp_path, writer):
    path = str(tmp_path / "grid.ply")
    if writer == "ours":
        make_map(6, 4).Save(path, PyTarn.Millimeter, True)
    else:  # the obj_info lines some writers put in organised clouds
        grid = np.zeros(24, dtype=[("x", "f4"), ("y", "f4"), ("z", "f4")])
        PlyData([PlyElement.describe(grid, "vertex")], obj_info=["num_cols 6", "num_rows 4"]).write(path)
    for size in [(4, 6), (24, 1), (3, 8)]:  # the same count of points: the rows would be scrambled
        assert not PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(*size), PyTarn.Millimeter).IsValid()
        assert PyTarn.GetLastError() == FORMAT_ERROR
        assert "6 x 4" in PyTarn.GetLastErrorMessage() and "%d x %d" % size in PyTarn.GetLastErrorMessage()
    loaded = PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(6, 4), PyTarn.Millimeter)
    assert loaded.IsValid()
    PyTarn.PointMapDestroy(loaded)


def test_a_cloud_of_a_prime_count_loads_as_one_row(tmp_path):
    """32,771 points have no factors within the 32,768 side limit: one row
    holds them, as long as the container limit allows."""
    count = 32771
    cloud = np.zeros(count, dtype=[("x", "f8"), ("y", "f8"), ("z", "f8")])
    cloud["x"], cloud["z"] = np.arange(count), 700.0
    path = str(tmp_path / "unorganised.ply")
    PlyData([PlyElement.describe(cloud, "vertex")], obj_info=["num_cols %d" % count, "num_rows 1"]).write(path)
    point_map = PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(count, 1), PyTarn.Millimeter)
    assert point_map.IsValid(), PyTarn.GetLastErrorMessage()
    assert np.asarray(point_map).shape == (1, count, 3) and np.asarray(point_map)[0, -1, 0] == count - 1
    saved = str(tmp_path / "saved.ply")
    assert point_map.Save(saved, PyTarn.Millimeter, True), PyTarn.GetLastErrorMessage()
    assert np.array_equal(np.asarray(PlyData.read(saved)["vertex"]["x"]), cloud["x"])
    PyTarn.PointMapDestroy(point_map)
    made = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(89_000_000, 1))  # 2.1 GB: within the limit
    assert made.IsValid(), PyTarn.GetLastErrorMessage()
    PyTarn.PointMapDestroy(made)
    for size in [(89_500_000, 1), (count, 2)]:  # beyond 2 GiB; more rows keep the side limit
        assert not PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(*size)).IsValid()
        assert PyTarn.GetLastError() == INVALID_ARGUMENT


def test_clone_and_destroy(make_map, sim):
    point_map = make_map(8, 8)
    copy = point_map.Clone()
    np.asarray(point_map)[...] = 1.0
    assert not np.array_equal(np.asarray(copy), np.asarray(point_map))
    with sim.recording() as calls:
        PyTarn.PointMapDestroy(copy)
        PyTarn.PointMap.Destroy(PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(2, 2)))
    assert [args["no_reuse"] for args in sim.calls("PointMap::Destroy", calls)] == [True, True]
    assert copy.IsValid() is False and np.asarray(copy).shape == (0, 0, 3)


def test_impossible_maps_are_refused(sim):
    for kind, size in [(PyTarn.PointsOnly, (0, 10)), (getattr(PyTarn.PointMapTypeEnum, "None"), (4, 4)),
                       (PyTarn.PointsNormals, (30000, 30000))]:
        assert not PyTarn.PointMapCreate(kind, PyTarn.Size(*size)).IsValid()
        assert PyTarn.GetLastError() == INVALID_ARGUMENT


def test_binary_files_are_plain_records_numpy_reads(make_map, tmp_path):
    point_map = make_map(16, 8, normals=True)
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(16, 8))
    np.asarray(image)[...] = 77
    path = tmp_path / "records.ply"
    assert point_map.SaveWithImage(str(path), image)
    data = path.read_bytes()
    body = data[data.index(b"end_header\n") + len(b"end_header\n"):]
    records = np.frombuffer(body, dtype=[("xyz", "<f8", 3), ("normal", "<f8", 3), ("rgb", "u1", 3)])
    assert len(records) == 16 * 8
    assert np.array_equal(records["xyz"], np.asarray(point_map).reshape(-1, 3))
    assert np.array_equal(records["normal"], np.asarray(point_map.GetNormalDataPtr()).reshape(-1, 3))
    assert (records["rgb"] == 77).all()
    PyTarn.ImageDestroy(image)
