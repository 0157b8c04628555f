"""Running out of memory is OutOfMemory, cleanly: calls made with (almost)
no memory left, over a range of what is left, return their result or fail
with OutOfMemory, and the process lives on. Each case runs in a child
interpreter (in_child.py): a regression ends the process."""
import json
import os
import tempfile

import numpy as np
import pytest

import PyTarn
from in_child import Cases
from little_memory import UNDER_SANITIZER, little_memory
from tarn_constants import OUT_OF_MEMORY

cases = Cases(__file__)

# Bytes left: nothing, then enough for a little, then for most of a call.
SPARE = [0] + [1024 * kib for kib in (2, 4, 8, 12, 16, 24, 32, 48, 64, 80, 96, 128, 192, 256, 512)]


def attempt(call, before=lambda: None, after=lambda result: None):
    """(result, last error) of the call with little memory left, by the
    bytes left; (None, None) when the interpreter itself raised MemoryError.
    `before` runs first each time, with memory; `after` is given each result
    the call returned, with memory again."""
    results = {}
    for spare in SPARE:
        before()
        try:
            with little_memory(spare):
                result = call()
        except MemoryError:
            results[spare] = (None, None)
            continue
        results[spare] = (result, PyTarn.GetLastError())
        after(result)
    return results


def assert_clean(results, what, runs_out=True):
    for spare, (result, code) in results.items():
        assert result is None or result is True or code == OUT_OF_MEMORY, "%s with %d bytes left: %s" % (
            what, spare, PyTarn.GetLastErrorMessage())
    # The range reaches the call's own allocations, not only the interpreter's.
    assert not runs_out or any(code == OUT_OF_MEMORY for _, code in results.values()), what


def write_recording(folder, frames=400, files=2, width=16, height=16):
    """A recording of `frames` frames, each a point file and an image; the
    frames take turns with `files` pairs of files. Its manifest is a long
    document, so running out of memory often falls inside its reading."""
    for i in range(files):
        points = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(width, height))
        np.asarray(points)[..., 2] = 500.0 + i
        image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(width, height))
        np.asarray(image)[...] = np.random.default_rng(i).integers(0, 256, (height, width))
        assert points.Save(os.path.join(folder, "points%d.ply" % i)) and image.SaveImage(
            os.path.join(folder, "image%d.png" % i)), PyTarn.GetLastErrorMessage()
        PyTarn.PointMapDestroy(points)
        PyTarn.ImageDestroy(image)
    entries = [{"points": "points%d.ply" % (i % files), "image": "image%d.png" % (i % files)} for i in range(frames)]
    lens = [60.0, 0, (width - 1) / 2, 0, 60.0, (height - 1) / 2, 0, 0, 1]
    manifest = {"format": "tarn-recording", "version": 1, "mode": "X1", "width": width, "height": height,
                "cameras": {"Left": {"intrinsics": lens, "distortion": [0] * 5,
                                     "extrinsic": np.eye(4).ravel().tolist()}}, "frames": entries}
    with open(os.path.join(folder, "recording.json"), "w") as file:
        json.dump(manifest, file)


@cases.add
def replay_captures_and_restarts():
    folder = tempfile.mkdtemp()
    write_recording(folder)
    devices = os.path.join(folder, "devices.json")
    with open(devices, "w") as file:
        json.dump({"devices": [{"serial": "REPLAY", "replay": folder}]}, file)
    os.environ["TARN_SIM_DEVICES"] = devices
    assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("REPLAY"))
    assert camera.Open() and camera.Capture() and camera.Capture2D(), PyTarn.GetLastErrorMessage()
    assert_clean(attempt(camera.Capture), "Capture")
    assert_clean(attempt(camera.Capture2D), "Capture2D")
    camera.Close()
    PyTarn.X1.Destroy(camera)
    assert_clean(attempt(PyTarn.SystemInit, before=PyTarn.SystemShutdown), "SystemInit after SystemShutdown")


@cases.add
def image_loads():
    """PNG included, whose decoder reports running out of memory as any other error."""
    folder = tempfile.mkdtemp()
    image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(16, 16))
    np.asarray(image)[...] = np.random.default_rng(1).integers(0, 256, (16, 16, 3))
    for extension in (".png", ".bmp", ".ppm"):
        path = os.path.join(folder, "image" + extension)
        assert image.SaveImage(path), PyTarn.GetLastErrorMessage()

        def load():
            loaded = PyTarn.Image.CreateFromFile(path)
            if not loaded.IsValid():
                return False
            PyTarn.ImageDestroy(loaded)
            return True

        # A small PNG runs out in its decoder's buffers; the others need
        # little beyond the pixels.
        assert_clean(attempt(load), extension, runs_out=extension == ".png")


@cases.add
def white_balance_kept_when_memory_runs_out():
    """A failed AutoWhiteBalance leaves the balance the camera had, whatever
    allocation failed."""
    folder = tempfile.mkdtemp()
    devices = os.path.join(folder, "devices.json")
    with open(devices, "w") as file:
        json.dump({"devices": [{"serial": "COLOUR", "width": 160, "height": 128, "color": True}]}, file)
    os.environ["TARN_SIM_DEVICES"] = devices
    assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("COLOUR"))
    assert camera.Open(), PyTarn.GetLastErrorMessage()
    red = PyTarn.BalanceSelector_Red

    def kept_when_failed(result):
        assert result or camera.GetBalanceRatio(red) == (True, 2.0), PyTarn.GetLastErrorMessage()

    assert_clean(attempt(lambda: camera.AutoWhiteBalance(1, PyTarn.X1_CaptureOptions(), PyTarn.ROI()),
                         before=lambda: camera.SetBalanceRatio(red, 2.0), after=kept_when_failed), "AutoWhiteBalance")
    camera.Close()
    PyTarn.X1.Destroy(camera)


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer runtime ends the process on an allocation it cannot make")
@pytest.mark.parametrize("name", cases.names())
def test_in_child(name, tmp_path):
    cases.run(name, tmp_path)


if __name__ == "__main__":
    cases.main()
