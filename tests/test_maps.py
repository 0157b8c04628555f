"""Depth, confidence and correspondence maps: views of the library's values
and depth-map files."""
import numpy as np
import pytest
from PIL import Image as PILImage

import PyTarn
from tarn_constants import FORMAT_ERROR


@pytest.mark.parametrize("map_class, shape, strides", [
    (PyTarn.DepthMap, (1024, 1280), (10240, 8)),
    (PyTarn.ConfidenceMap, (1024, 1280), (10240, 8)),
    (PyTarn.CorrespondMap, (1024, 1280, 2), (20480, 16, 8)),
])
def test_values_are_viewed_in_place(sim, map_class, shape, strides):
    library_map = sim.make_map(map_class, 1280, 1024)
    assert library_map.IsValid() and library_map.GetSize().width == 1280
    view = memoryview(library_map)
    assert (view.format, view.itemsize, view.shape, view.strides, view.readonly) == ("d", 8, shape, strides, False)
    values = np.asarray(library_map)
    assert values[3, 7].tolist() == ([3 * 1280 + 7, 3 * 1280 + 7.5] if len(shape) == 3 else 3 * 1280 + 7)
    values[0, 0] = 42.0
    assert np.asarray(library_map)[0, 0].flat[0] == 42.0
    empty = np.asarray(map_class())
    assert empty.shape == shape[:0] + (0, 0) + shape[2:] and not map_class().IsValid()


def test_which_members_release_the_lock(sim):
    depth = sim.make_map(PyTarn.DepthMap, 4, 4)
    confidence = sim.make_map(PyTarn.ConfidenceMap, 4, 4)
    correspondence = sim.make_map(PyTarn.CorrespondMap, 4, 4)
    with sim.recording() as calls:
        depth.IsValid(), depth.GetSize()
        confidence.IsValid(), confidence.GetSize()
        correspondence.IsValid(), correspondence.GetSize()
    held = {call["op"]: call["gil"] for call in calls}
    assert held == {"DepthMap::IsValid": False, "DepthMap::GetSize": False,
                    "ConfidenceMap::IsValid": True, "ConfidenceMap::GetSize": True,
                    "CorrespondMap::IsValid": True, "CorrespondMap::GetSize": True}


def test_depth_files(sim, tmp_path):
    depth = sim.make_map(PyTarn.DepthMap, 30, 20)
    values = np.asarray(depth)
    values[...] = np.linspace(0, 2000.4, values.size).reshape(values.shape)
    values[1, 1] = 0.0  # no depth

    assert depth.SaveDepthMap(str(tmp_path / "depth.png"), False)
    whole_mm = np.asarray(PILImage.open(str(tmp_path / "depth.png")))
    assert whole_mm.dtype.itemsize == 2 or whole_mm.dtype == np.int32
    assert np.array_equal(whole_mm.astype(np.int64), np.rint(values).astype(np.int64))

    assert depth.SaveDepthMap(str(tmp_path / "depth.tiff"), True)
    floats = np.asarray(PILImage.open(str(tmp_path / "depth.tiff")))
    assert floats.dtype == np.float32 and np.array_equal(floats, values.astype(np.float32))

    assert depth.SaveDepthMap(str(tmp_path / "depth.tiff"), False) is False  # the flag picks the format
    assert PyTarn.GetLastError() == FORMAT_ERROR
    with sim.recording() as calls:
        depth.SaveDepthMap(None, True)
    assert [(a["filename"], a["as_float"]) for a in sim.calls("DepthMap::SaveDepthMap", calls)] == [(None, True)]
    with pytest.raises(TypeError):
        depth.SaveDepthMap(str(tmp_path / "depth.png"))  # no default for the flag
