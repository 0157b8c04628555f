"""Views never outlive the memory they show: a Destroy under a live numpy view
waits for the view, a camera's maps keep their memory for the camera's life,
and a record that outlives its point map shows nothing. Each case runs in a
child interpreter (in_child.py): a regression would crash the process."""
import threading
import time

import numpy as np
import pytest

import PyTarn
from in_child import Cases, captured, small_devices
from simulator import Simulator, handle_words, write_handle

cases = Cases(__file__)


def destroy_calls(journal, operation):
    return [call["args"] for call in journal if call["op"] == operation]


@cases.add
def point_map_destroy_waits_for_its_views():
    sim = Simulator()
    points = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(1024, 768))
    view = np.asarray(points)
    normals = np.asarray(points.GetNormalDataPtr())
    view[..., 2] = 800.0
    with sim.recording() as journal:
        PyTarn.PointMapDestroy(points)
    assert destroy_calls(journal, "PointMap::Destroy") == []  # the views hold it
    assert not points.IsValid()
    assert np.asarray(points).shape == (0, 0, 3)  # no new view of a destroyed map
    [np.ones(10 ** 6) for _ in range(50)]  # what a freed block would be handed to
    assert view[..., 2].sum() == 800.0 * 1024 * 768
    view[:] = 1.0
    normals[:] = 1.0
    with sim.recording() as journal:
        del view
        assert destroy_calls(journal, "PointMap::Destroy") == []  # the normals' view still holds it
        del normals
    assert len(destroy_calls(journal, "PointMap::Destroy")) == 1
    # Views count per handle, whichever Python object names it; a second
    # Destroy changes nothing.
    points = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 4))
    other = PyTarn.PointMap()
    write_handle(other, *handle_words(points))
    view = memoryview(other)
    PyTarn.PointMap.Destroy(points)
    PyTarn.PointMapDestroy(points)
    with sim.recording() as journal:
        view.release()
    assert len(destroy_calls(journal, "PointMap::Destroy")) == 1


@cases.add
def image_memory_is_neither_freed_nor_recycled_under_a_view():
    sim = Simulator()
    destroys = [("ImageDestroy reuse", lambda image: PyTarn.ImageDestroy(image, no_reuse=False), False),
                ("ImageDestroy", lambda image: PyTarn.ImageDestroy(image), True),
                ("Image.Destroy", lambda image: PyTarn.Image.Destroy(image), True)]
    for what, destroy, no_reuse in destroys:
        image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(640, 480))
        view = np.asarray(image)
        destroy(image)
        assert not image.IsValid(), what
        fresh = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(640, 480))
        view[:] = 7  # lands in the old image, never in the new one
        assert np.asarray(fresh).max() == 0, what
        with sim.recording() as journal:
            del view
        assert destroy_calls(journal, "Image::Destroy") == [
            {"handle": destroy_calls(journal, "Image::Destroy")[0]["handle"], "no_reuse": no_reuse}], what
        PyTarn.ImageDestroy(fresh)


@cases.add
def normal_data_shows_only_live_normals():
    without = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(64, 48))
    empty = np.asarray(without.GetNormalDataPtr())
    assert empty.shape == (0, 0, 3) and empty.dtype == np.float64 and len(empty) == 0
    points = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(64, 48))
    record = points.GetNormalDataPtr()
    assert np.asarray(record).shape == (48, 64, 3)
    PyTarn.PointMapDestroy(points)  # no view: gone at once
    assert record.IsValid() and np.asarray(record).shape == (0, 0, 3)  # never the old address
    replacement = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(64, 48))
    assert np.asarray(record).shape == (0, 0, 3)
    for item in (without, replacement):
        PyTarn.PointMapDestroy(item)


@cases.add
def camera_maps_show_the_latest_capture():
    mono, colour = small_devices()
    camera = captured(PyTarn.X2, colour)
    views = {name: np.asarray(getattr(camera, "Get" + name)()) for name in ("DepthMap", "ConfidenceMap",
                                                                              "CorrespondMap")}
    full = {name: view.copy() for name, view in views.items()}
    half = PyTarn.X2_CaptureOptions()
    half.roi = camera.AutoAdjustRoi(PyTarn.ROI(0, 0, 80, 100))
    assert camera.Capture(half)
    points = camera.GetPointMap()
    assert np.array_equal(views["DepthMap"], np.asarray(points)[..., 2])  # the new capture, in place
    for name, view in views.items():
        assert np.array_equal(view, np.asarray(getattr(camera, "Get" + name)())), name
        assert not np.array_equal(view, full[name]), name
    PyTarn.PointMapDestroy(points)
    camera.Close()
    PyTarn.X2.Destroy(camera)


@cases.add
def camera_destroy_waits_for_views_of_its_maps():
    sim = Simulator()
    mono, colour = small_devices()
    for camera_class, device in ((PyTarn.X1, mono), (PyTarn.X2, colour)):
        camera = captured(camera_class, device)
        depth = np.asarray(camera.GetDepthMap())
        confidence = camera.GetConfidenceMap()  # a handle alone holds nothing
        with sim.recording() as journal:
            camera_class.Destroy(camera)
        name = camera_class.__name__
        assert destroy_calls(journal, name + "::Destroy") == []
        assert len(destroy_calls(journal, name + "::Close")) == 1
        assert not camera.IsValid()  # emptied, as a Destroy leaves it
        successor = camera_class.Create(device)
        assert successor.Open(), "the device is free: %s" % PyTarn.GetLastErrorMessage()
        assert memoryview(confidence).nbytes == 0  # no new view of a destroyed camera's map
        [np.ones(10 ** 5) for _ in range(50)]
        assert depth.max() > 0
        with sim.recording() as journal:
            del depth
        assert len(destroy_calls(journal, name + "::Destroy")) == 1
        successor.Close()
        camera_class.Destroy(successor)


@cases.add
def first_views_racing_camera_destroy_never_outlive_it():
    """Display threads get a camera's maps for the first time and view them
    just as the main thread destroys the camera: each view shows nothing, or
    keeps the camera, maps and all, until the view goes."""
    sim = Simulator()
    mono, _ = small_devices()
    rounds, deadline = 0, time.monotonic() + 3
    while time.monotonic() < deadline:
        camera = captured(PyTarn.X1, mono)
        gate = threading.Barrier(3)
        views = []

        def display(getter):
            gate.wait()
            views.append(np.asarray(getter()))

        threads = [threading.Thread(target=display, args=(getter,))
                   for getter in (camera.GetDepthMap, camera.GetConfidenceMap)]
        for thread in threads:
            thread.start()
        with sim.recording() as journal:
            gate.wait()
            PyTarn.X1.Destroy(camera)
            for thread in threads:
                thread.join()
        shown = [view for view in views if view.size]
        assert not (shown and destroy_calls(journal, "X1::Destroy")), "round %d: a view outlived its camera" % rounds
        assert all(view.max() > 0 for view in shown)  # the capture's values, intact
        del shown, views[:]
        rounds += 1
    print("%d rounds" % rounds)


@cases.add
def display_thread_beside_a_capture_loop():
    """One thread captures in a loop, another shows the latest depth map."""
    mono, _ = small_devices()
    camera = captured(PyTarn.X1, mono)
    stop = threading.Event()
    errors = []
    shown = [0, 0]

    def capture_loop():
        try:
            while not stop.is_set():
                assert camera.Capture(), PyTarn.GetLastErrorMessage()
                shown[0] += 1
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    def display_loop():
        try:
            while not stop.is_set():
                depth = np.asarray(camera.GetDepthMap())
                assert depth.shape == (128, 160) and 0 < depth.max() < 5000
                shown[1] += 1
        except BaseException as error:
            errors.append(error)

    threads = [threading.Thread(target=capture_loop), threading.Thread(target=display_loop)]
    for thread in threads:
        thread.start()
    time.sleep(3)
    stop.set()
    for thread in threads:
        thread.join()
    assert not errors, errors
    assert shown[0] > 5 and shown[1] > 5, shown
    last = np.asarray(camera.GetDepthMap())
    camera.Close()
    PyTarn.X1.Destroy(camera)  # the display's last frame stays readable
    assert last.max() > 0
    print("captures %d, frames shown %d" % tuple(shown))


@pytest.mark.parametrize("name", cases.names())
def test_in_child(name, tmp_path):
    cases.run(name, tmp_path)


if __name__ == "__main__":
    cases.main()
