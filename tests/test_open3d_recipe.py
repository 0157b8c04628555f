"""The Open3D recipe of examples/open3d_point_cloud.py, against Open3D itself:
the shared cloud is the point map's memory (a write through numpy shows in
Open3D), colours come out RGB, and the masked cloud is a copy of the valid
cells only."""
import numpy as np
import pytest

import PyTarn
from example_scripts import EXAMPLES_DIR
COLOUR = {"serial": "O3D-COLOUR", "width": 160, "height": 128, "color": True}
MONO = {"serial": "O3D-MONO", "width": 160, "height": 128}


@pytest.fixture
def recipe(monkeypatch):
    monkeypatch.syspath_prepend(str(EXAMPLES_DIR))
    import open3d_point_cloud
    return open3d_point_cloud


@pytest.fixture
def capture(configure_devices):
    """capture(device, normals): the point map and image of a capture, destroyed afterwards."""
    taken = []

    def capture_on(device, normals):
        configure_devices([device])
        _, devices = PyTarn.SystemListDevices(PyTarn.All)
        camera = PyTarn.X1.Create(devices[0])
        assert camera.Open()
        opts = PyTarn.X1_CaptureOptions()
        opts.calc_normal = normals
        assert camera.Capture(opts)
        point_map, image = camera.GetPointMap(), camera.GetImage()
        camera.Close()
        PyTarn.X1.Destroy(camera)
        taken.append((point_map, image))
        return point_map, image

    yield capture_on
    for point_map, image in taken:
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)


@pytest.mark.parametrize("device, normals", [(COLOUR, True), (MONO, False)])
def test_the_shared_cloud_is_the_point_maps_memory(recipe, capture, device, normals):
    point_map, image = capture(device, normals)
    points, pixels = np.asarray(point_map), np.asarray(image)
    cloud = recipe.shared_cloud(point_map, image)

    points[5, 7] = (1.0, 2.0, 3.0)  # written through numpy, read through Open3D
    assert cloud.point.positions[5 * points.shape[1] + 7].numpy().tolist() == [1.0, 2.0, 3.0]
    assert ("normals" in cloud.point) == normals
    if normals:
        assert np.shares_memory(cloud.point.normals.numpy(), np.asarray(point_map.GetNormalDataPtr()))

    rgb = pixels[..., ::-1] if pixels.ndim == 3 else np.stack([pixels] * 3, axis=-1)
    colours = cloud.point.colors.numpy()
    assert colours.dtype == np.float32 and np.allclose(colours * 255, rgb.reshape(-1, 3), atol=1e-3)
    if pixels.ndim == 3:
        assert (pixels[..., 0] != pixels[..., 2]).any()  # a colour scene, so a channel swap would show


def test_the_valid_cells_are_a_copy_without_the_empty_ones(recipe, capture):
    point_map, image = capture(COLOUR, True)
    points = np.asarray(point_map)
    valid = points[..., 2] > 0
    assert not valid.all()  # the scene leaves cells without a point

    cloud = recipe.valid_cells(recipe.shared_cloud(point_map, image))
    positions = cloud.point.positions.numpy()
    assert np.array_equal(positions, points[valid])
    assert np.array_equal(cloud.point.normals.numpy(), np.asarray(point_map.GetNormalDataPtr())[valid])
    assert not np.shares_memory(positions, points)
