"""tarn's Open3D conversion (Frame.to_open3d, used by
examples/open3d_point_cloud.py), against Open3D itself: the shared cloud is
the point map's memory (a write through numpy shows in Open3D), colours come
out RGB, and the valid-only cloud is a copy of the valid cells only."""
import numpy as np
import pytest

import tarn

COLOUR = {"serial": "O3D-COLOUR", "width": 160, "height": 128, "color": True}
MONO = {"serial": "O3D-MONO", "width": 160, "height": 128}


@pytest.fixture
def capture(configure_devices):
    """capture(device, normals): a frame of a capture, closed afterwards."""
    pytest.importorskip("open3d")
    opened = []

    def capture_on(device, normals):
        configure_devices([device])
        library = tarn.Library()
        camera = library.camera(device["serial"])
        frame = camera.capture(tarn.X1Settings(calc_normal=normals))
        opened.extend([frame, camera, library])
        return frame

    yield capture_on
    for item in opened:
        item.close()


@pytest.mark.parametrize("device, normals", [(COLOUR, True), (MONO, False)])
def test_the_shared_cloud_is_the_point_maps_memory(capture, device, normals):
    frame = capture(device, normals)
    points, pixels = frame.points, frame.image
    cloud = frame.to_open3d()

    points[5, 7] = (1.0, 2.0, 3.0)  # written through numpy, read through Open3D
    assert cloud.point.positions[5 * points.shape[1] + 7].numpy().tolist() == [1.0, 2.0, 3.0]
    assert ("normals" in cloud.point) == normals
    if normals:
        assert np.shares_memory(cloud.point.normals.numpy(), np.asarray(frame.point_map.raw.GetNormalDataPtr()))

    rgb = pixels[..., ::-1] if pixels.ndim == 3 else np.stack([pixels] * 3, axis=-1)
    colours = cloud.point.colors.numpy()
    assert colours.dtype == np.float32 and np.allclose(colours * 255, rgb.reshape(-1, 3), atol=1e-3)
    if pixels.ndim == 3:
        assert (pixels[..., 0] != pixels[..., 2]).any()  # a colour scene, so a channel swap would show


def test_the_valid_cells_are_a_copy_without_the_empty_ones(capture):
    frame = capture(COLOUR, True)
    points = frame.points
    valid = points[..., 2] > 0
    assert not valid.all()  # the scene leaves cells without a point

    cloud = frame.to_open3d(valid_only=True)
    positions = cloud.point.positions.numpy()
    assert np.array_equal(positions, points[valid])
    assert np.array_equal(cloud.point.normals.numpy(), frame.normals[valid])
    assert not np.shares_memory(positions, points)
