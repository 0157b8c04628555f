"""The library in a process that forks while other threads work in it, and
when a helper thread cannot start. Each case runs in a child interpreter:
a deadlock or an escaped C++ exception fails it instead of the suite."""
import os
import resource
import threading
import time
import traceback

import numpy as np
import pytest

import PyTarn
from in_child import Cases, small_devices
from simulator import Simulator
from tarn_constants import BUSY, OUT_OF_MEMORY, WRONG_STATE

cases = Cases(__file__)



def churn(stop, camera, errors):
    """What a busy program does: containers made and destroyed, captures,
    scenario rules and the journal."""
    sim = Simulator()
    try:
        while not stop.is_set():
            points = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(64, 64))
            picture = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(64, 64))
            PyTarn.ImageDestroy(picture, no_reuse=False)
            PyTarn.PointMapDestroy(points)
            if camera is not None:
                assert camera.Capture()
                PyTarn.PointMapDestroy(camera.GetPointMap())
            sim.fail("GetVersion", times=1)
            PyTarn.GetVersion()
    except BaseException as error:
        errors.append(error)


def in_forked_child(parent_camera):
    """What a forked child may do: everything but use the parent's camera."""
    points = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(32, 32))
    np.asarray(points)[:] = 1.0
    PyTarn.TransformPointCloud([1.0, 0, 0, 0, 1, 0, 0, 0, 1], [0.0, 0, 1], points)
    assert (np.asarray(points) == [1.0, 1.0, 2.0]).all()
    PyTarn.PointMapDestroy(points)
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    assert result == 0 and len(devices) == 2
    mono, colour = devices
    assert parent_camera.Capture() is False and PyTarn.GetLastError() == WRONG_STATE
    assert "parent" in PyTarn.GetLastErrorMessage()
    taken = PyTarn.X1.Create(mono)
    assert taken.Open() is False and PyTarn.GetLastError() == BUSY  # the parent's device
    own = PyTarn.X2.Create(colour)
    assert own.Open() and own.Capture(), PyTarn.GetLastErrorMessage()
    own.Close()
    PyTarn.X2.Destroy(own)


@cases.add
def fork_while_threads_work_in_the_library():
    mono, _ = small_devices()
    camera = PyTarn.X1.Create(mono)
    assert camera.Open()
    stop, errors = threading.Event(), []
    workers = [threading.Thread(target=churn, args=(stop, camera if n == 0 else None, errors)) for n in range(2)]
    for worker in workers:
        worker.start()
    hung = failed = 0
    for _ in range(150):
        time.sleep(0.005)
        pid = os.fork()
        if pid == 0:
            try:
                in_forked_child(camera)
                os._exit(0)
            except BaseException as error:
                print("child:", "".join(traceback.format_exception(type(error), error, error.__traceback__))[-600:],
                      PyTarn.GetLastErrorMessage(), flush=True)
                os._exit(1)
        deadline = time.time() + 10
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                failed += status != 0
                break
            if time.time() > deadline:
                hung += 1
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                break
            time.sleep(0.01)
    stop.set()
    for worker in workers:
        worker.join()
    assert not errors, errors
    print("forks that hung: %d, failed: %d" % (hung, failed))
    assert (hung, failed) == (0, 0)
    camera.Close()
    PyTarn.X1.Destroy(camera)


def address_space_left_for(megabytes):
    """Caps the address space a little above what the process uses now."""
    with open("/proc/self/status") as status:
        used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
    resource.setrlimit(resource.RLIMIT_AS, (used + (megabytes << 20), resource.RLIM_INFINITY))


@cases.add
def helper_threads_that_cannot_start():
    """No thread has run yet, so no stack is cached: every helper thread
    needs fresh address space, and there is none. The work is done on the
    calling thread instead, or fails with OutOfMemory; nothing raises."""
    points = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(1280, 1024))
    np.asarray(points)[:] = 1.0
    mono, _ = small_devices()
    camera = PyTarn.X1.Create(mono)
    assert camera.Open()
    address_space_left_for(1)
    PyTarn.TransformPointCloud([1.0, 0, 0, 0, 1, 0, 0, 0, 1], [1.0, 2, 3], points)  # returns nothing
    moved_error = PyTarn.GetLastError()
    captured = camera.Capture()
    capture_error = PyTarn.GetLastError()
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    assert (np.asarray(points) == [2.0, 3.0, 4.0]).all() or moved_error == OUT_OF_MEMORY
    assert captured or capture_error == OUT_OF_MEMORY
    print("moved in place: %s, captured: %s" % (moved_error == 0, captured))


def sanitized():
    return "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.parametrize("name", cases.names())
def test_in_child(name, tmp_path):
    if name == "helper_threads_that_cannot_start" and sanitized():
        pytest.skip("the address sanitizer reserves more address space than any cap leaves")
    cases.run(name, tmp_path, timeout=600)


if __name__ == "__main__":
    cases.main()
