"""Every file the library writes is all or nothing: a save that fails (the
disk full, a file-size limit) or is killed leaves the file that was there,
concurrent saves to one path leave one complete file, and a symbolic link is
replaced, never written through. Each case runs in a child interpreter."""
import contextlib
import hashlib
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import pytest

import PyTarn
from in_child import Cases, captured, small_devices
from tarn_constants import IO_ERROR

cases = Cases(__file__)


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def point_map(value, size=(320, 240), kind=None):
    points = PyTarn.PointMapCreate(kind or PyTarn.PointsOnly, PyTarn.Size(*size))
    np.asarray(points)[:] = value
    return points


def image(value, kind=None):
    picture = PyTarn.ImageCreate(kind or PyTarn.BGR8, PyTarn.Size(320, 240))
    np.asarray(picture)[:] = np.random.default_rng(value).integers(0, 256, np.asarray(picture).shape)
    return picture


def writers(directory, stem="target"):
    """(name, file, save(variant) -> bool): every kind of file the library
    writes, each able to write two different contents to one path, named
    `stem` and its extension."""
    mono, _ = small_devices()
    camera = captured(PyTarn.X1, mono)
    depth = camera.GetDepthMap()
    maps = [point_map(1.0 + v, kind=PyTarn.PointsNormals) for v in range(2)]
    images = [image(v) for v in range(2)]
    greys = [image(v, PyTarn.Mono8) for v in range(2)]

    def depth_save(as_float):
        def save(variant):
            np.asarray(depth)[:] = 500.0 + variant
            return depth.SaveDepthMap(path_of(".tiff" if as_float else ".png"), as_float)
        return save

    def settings(variant):
        options = PyTarn.X1_CaptureOptions()
        options.exposure_time_3d = 20 + variant
        return camera.Capture(options) and camera.SaveSettingToFile(path_of(".json"))

    def path_of(extension):
        return os.path.join(directory, stem + extension)

    return camera, [
        ("binary PLY", path_of(".ply"), lambda v: maps[v].Save(path_of(".ply"))),
        ("ASCII PLY", path_of(".ply"), lambda v: maps[v].Save(path_of(".ply"), PyTarn.Millimeter, False)),
        ("coloured PLY", path_of(".ply"), lambda v: maps[v].SaveWithImage(path_of(".ply"), images[v])),
        ("PNG", path_of(".png"), lambda v: images[v].SaveImage(path_of(".png"))),
        ("BMP", path_of(".bmp"), lambda v: images[v].SaveImage(path_of(".bmp"))),
        ("PGM", path_of(".pgm"), lambda v: greys[v].SaveImage(path_of(".pgm"))),
        ("depth PNG", path_of(".png"), depth_save(False)),
        ("depth TIFF", path_of(".tiff"), depth_save(True)),
        ("settings", path_of(".json"), settings),
    ]


@contextlib.contextmanager
def file_size_limit(size):
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit then fails with EFBIG
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))


@cases.add
def a_failed_save_keeps_the_file_that_was_there():
    directory = tempfile.mkdtemp()
    camera, table = writers(directory)
    for name, path, save in table:
        assert save(0), "%s: %s" % (name, PyTarn.GetLastErrorMessage())
        before = digest(path)
        with file_size_limit(os.path.getsize(path) // 2):
            assert save(1) is False, name
        assert PyTarn.GetLastError() == IO_ERROR and path in PyTarn.GetLastErrorMessage(), name
        assert digest(path) == before, name
        assert sorted(os.listdir(directory)) == [os.path.basename(path)], "%s left %s" % (
            name, os.listdir(directory))
        os.remove(path)
    # Options kept per device: the state directory's file survives too.
    state = os.environ["TARN_SIM_STATE_DIR"] = tempfile.mkdtemp()
    options = PyTarn.X1_CaptureOptions()
    assert camera.SaveCaptureOptionParameters(options)
    kept, = os.listdir(state)
    before = digest(os.path.join(state, kept))
    options.exposure_time_3d = 30
    with file_size_limit(os.path.getsize(os.path.join(state, kept)) // 2):
        assert camera.SaveCaptureOptionParameters(options) is False
    assert os.listdir(state) == [kept] and digest(os.path.join(state, kept)) == before
    camera.Close()
    PyTarn.X1.Destroy(camera)


@cases.add
def names_as_long_as_the_file_system_takes_are_saved():
    directory = tempfile.mkdtemp()
    longest = os.pathconf(directory, "PC_NAME_MAX")
    camera, table = writers(directory, "n" * (longest - len(".tiff")))  # the longest extension
    for name, path, save in table:
        assert save(0) and save(1), "%s: %s" % (name, PyTarn.GetLastErrorMessage())
        assert os.listdir(directory) == [os.path.basename(path)], name
        os.remove(path)
    camera.Close()
    PyTarn.X1.Destroy(camera)


@cases.add
def concurrent_saves_leave_one_complete_file():
    directory = tempfile.mkdtemp()
    path = os.path.join(directory, "shared.ply")
    maps = [point_map(float(v)) for v in range(1, 5)]
    results = []

    def save(points):
        results.extend(points.Save(path) for _ in range(5))

    threads = [threading.Thread(target=save, args=(points,)) for points in maps]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [True] * 20
    assert os.listdir(directory) == ["shared.ply"]
    loaded = PyTarn.PointMap.CreateFromFile(path, PyTarn.Size(320, 240), PyTarn.Millimeter)
    assert loaded.IsValid(), PyTarn.GetLastErrorMessage()
    values = np.unique(np.asarray(loaded))
    assert len(values) == 1 and values[0] in (1.0, 2.0, 3.0, 4.0)


@cases.add
def links_are_replaced_and_file_modes_kept():
    directory = tempfile.mkdtemp()
    target, link = os.path.join(directory, "precious.txt"), os.path.join(directory, "link.png")
    with open(target, "w") as file:
        file.write("precious")
    os.symlink(target, link)
    picture = image(0)
    with file_size_limit(1000):
        assert picture.SaveImage(link) is False
    assert os.path.islink(link) and open(target).read() == "precious"
    assert picture.SaveImage(link)
    assert not os.path.islink(link) and open(target).read() == "precious"
    assert PyTarn.Image.CreateFromFile(link).IsValid()
    # A new file gets the mode the process creates files with; a replaced
    # one keeps its own.
    umask = os.umask(0o027)
    fresh = os.path.join(directory, "fresh.png")
    assert picture.SaveImage(fresh)
    assert stat.S_IMODE(os.stat(fresh).st_mode) == 0o640
    os.chmod(fresh, 0o604)
    assert picture.SaveImage(fresh)
    assert stat.S_IMODE(os.stat(fresh).st_mode) == 0o604
    os.umask(umask)
    # A pipe is written into, as before: there is no file to replace.
    fifo = os.path.join(directory, "pipe.pgm")
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
    assert image(0, PyTarn.Mono8).SaveImage(fifo)
    assert reader.communicate(timeout=30)[0].startswith(b"P5")
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)


@cases.helper
def saving_until_killed():
    """Saves map B over the path in a loop until the parent kills it."""
    path, = sys.argv[2:]
    points = point_map(2.0, (1280, 1024))
    print("saving", flush=True)
    while True:
        assert points.Save(path)


def test_a_save_killed_midway_leaves_the_old_or_the_new_file(tmp_path):
    path = str(tmp_path / "cloud.ply")
    old = point_map(1.0, (1280, 1024))
    assert old.Save(path)
    new = point_map(2.0, (1280, 1024))
    assert new.Save(str(tmp_path / "new.ply"))
    whole = {digest(path), digest(str(tmp_path / "new.ply"))}
    for points in (old, new):
        PyTarn.PointMapDestroy(points)
    for delay in (0.05, 0.1, 0.2, 0.3, 0.5):
        child = subprocess.Popen([sys.executable, __file__, "saving_until_killed", path], stdout=subprocess.PIPE)
        assert child.stdout.readline() == b"saving\n"
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait()
        assert digest(path) in whole, "a save killed after %.2f s left a torn file" % delay


@pytest.mark.parametrize("name", cases.names())
def test_in_child(name, tmp_path):
    cases.run(name, tmp_path)


if __name__ == "__main__":
    cases.main()
