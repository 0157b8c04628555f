"""Several Python threads in the library at once: cameras capturing and
results being read and destroyed on one device while other threads create
and destroy containers. Bounded in work, not time: no crash, no deadlock,
every call answered (under the sanitizers too)."""
import threading

import numpy as np

import PyTarn


def run_all(workers, timeout=120):
    errors = []

    def guarded(work):
        def run():
            try:
                work()
            except Exception as error:  # reported below, with the thread's failure
                errors.append(error)
        return run

    threads = [threading.Thread(target=guarded(work)) for work in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout)
    assert not any(thread.is_alive() for thread in threads), "a thread is stuck"
    assert errors == []


def test_captures_readers_and_containers_together(configure_devices):
    configure_devices([{"serial": "STRESS", "width": 160, "height": 128}])
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("STRESS"))
    assert camera.Open()

    def capture():
        for _ in range(15):
            assert camera.Capture()

    def read_results():
        for _ in range(30):
            point_map, image = camera.GetPointMap(), camera.GetImage()
            if point_map.IsValid():  # there may be no capture yet
                assert np.asarray(point_map).shape == (128, 160, 3)
                assert np.asarray(image).shape == (128, 160)
            PyTarn.PointMapDestroy(point_map)
            PyTarn.ImageDestroy(image)
            camera.GetDepthMap().GetSize()  # the camera's own map: may be replaced meanwhile

    def containers():
        for index in range(200):
            image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(64, 48))
            np.asarray(image)[...] = index % 256
            copy = image.Clone()
            assert np.asarray(copy)[0, 0, 0] == index % 256
            PyTarn.ImageDestroy(image, no_reuse=index % 2 == 0)
            PyTarn.ImageDestroy(copy)
            point_map = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(32, 16))
            PyTarn.PointMapDestroy(point_map)

    def queries():
        for _ in range(200):
            camera.GetCameraTemperature(PyTarn.CameraTempSelector_Sensor)
            camera.GetRoiRange()
            PyTarn.SystemListDevices(PyTarn.All)

    try:
        run_all([capture, capture, read_results, read_results, containers, containers, queries])
    finally:
        camera.Close()
        PyTarn.X1.Destroy(camera)


def test_destroying_what_another_thread_uses_fails_cleanly(configure_devices):
    # Handles destroyed by one thread while another still calls with them:
    # the calls fail (or succeed before the destroy), never touch freed memory.
    configure_devices([{"serial": "RACE", "width": 64, "height": 64}])
    maps = [PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(64, 64)) for _ in range(300)]

    def destroy():
        for point_map in maps:
            PyTarn.PointMapDestroy(point_map)

    def use():
        for point_map in maps:
            point_map.GetSize()
            clone = point_map.Clone()
            PyTarn.PointMapDestroy(clone)

    run_all([destroy, use, use])
    assert not any(point_map.IsValid() for point_map in maps)
