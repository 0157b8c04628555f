"""tarn under interrupts, forks and the garbage collector, each case in a
child interpreter (in_child.py) so that a deadlock or crash fails one test."""
import gc
import os
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import PyTarn
from in_child import Cases, small_devices
from simulator import Simulator

cases = Cases(__file__)


def open_library():
    """tarn over the two small devices of in_child (CHILD-MONO, CHILD-COLOUR)."""
    small_devices()
    PyTarn.SystemShutdown()
    import tarn
    return tarn, tarn.Library()


def stream_threads():
    return [thread for thread in threading.enumerate() if thread.name.startswith("tarn stream")]


def interrupt_soon(delay):
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


@cases.add
def ctrl_c_inside_a_stream_stops_it_and_gives_everything_back():
    tarn, library = open_library()
    sim = Simulator()
    camera = library.camera("CHILD-MONO")
    with sim.recording() as calls:
        consumed = []
        try:
            with camera.stream(queue_size=2) as stream:
                interrupt_soon(0.3)
                for frame in stream:
                    consumed.append(frame)
                    time.sleep(0.01)
        except KeyboardInterrupt:
            pass
        else:
            raise AssertionError("no KeyboardInterrupt")
        # Without a with statement too, when the interrupt lands in next():
        # captures as long as a device's (12 patterns of 50 ms) keep the
        # consumer waiting there for its first frame when it comes.
        os.environ["TARN_SIM_REALTIME"] = "1"
        stream = camera.stream(tarn.X1Settings(exposure_time_3d=50), queue_size=2)
        interrupt_soon(0.3)
        try:
            while True:
                next(stream).close()
        except KeyboardInterrupt:
            pass
        assert stream.closed and not stream_threads()
        for frame in consumed:
            frame.close()
        camera.close()
        library.close()
    made = sum(call["op"] == "X1::GetPointMap" for call in calls)
    assert made > 2 and made == sum(call["op"] == "PointMap::Destroy" for call in calls)


@cases.add
def ctrl_c_during_a_capture_comes_after_it_and_loses_nothing():
    tarn, library = open_library()
    sim = Simulator()
    camera = library.camera("CHILD-MONO")
    os.environ["TARN_SIM_REALTIME"] = "1"  # a capture of 12 patterns of 50 ms
    with sim.recording() as calls:
        interrupt_soon(0.2)
        try:
            camera.capture(tarn.X1Settings(exposure_time_3d=50))
        except KeyboardInterrupt:
            pass
        else:
            raise AssertionError("no KeyboardInterrupt")
        camera.close()
        library.close()
    assert [call["op"] for call in calls if call["op"] in ("X1::GetPointMap", "PointMap::Destroy")] == [
        "X1::GetPointMap", "PointMap::Destroy"]


@cases.add
def a_fork_keeps_frames_and_refuses_the_parents_camera():
    tarn, library = open_library()
    camera = library.camera("CHILD-MONO")
    frame = camera.capture()
    expected = frame.points.copy()
    stream = camera.stream(queue_size=1)
    next(stream).close()
    pid = os.fork()  # while the capture thread runs
    if pid == 0:
        status = 1
        try:
            assert np.array_equal(frame.points, expected) and frame.depth.shape == (128, 160)
            assert list(stream) == []  # the capture thread stayed with the parent
            try:
                camera.capture()
            except tarn.WrongStateError as error:
                assert "opened by process %d" % os.getppid() in str(error)
            else:
                raise AssertionError("the parent's camera captured in the child")
            with library.camera("CHILD-COLOUR", mode="x2") as own:  # a device the parent has not opened
                own.capture().close()
            frame.close()
            camera.close()
            library.close()
            status = 0
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    assert status == 0
    stream.close()
    frame.close()
    camera.close()
    library.close()


@cases.add
def frames_never_closed_keep_memory_flat():
    tarn, library = open_library()
    sim = Simulator()
    camera = library.camera("CHILD-MONO")
    warnings.simplefilter("ignore", ResourceWarning)
    with sim.recording() as calls:
        for index in range(1500):
            frame = camera.capture()
            if index % 100 == 0:  # some in reference cycles, which only the collector finds
                holder = {"frame": frame}
                holder["self"] = holder
                del holder
            points = frame.points  # a view outliving its frame for a while
        del frame, points
        gc.collect()
    made = sum(call["op"] == "X1::GetPointMap" for call in calls)
    assert made == 1500 == sum(call["op"] == "PointMap::Destroy" for call in calls)
    assert sum(call["op"] == "Image::Destroy" for call in calls) == 1500
    camera = library = None
    gc.collect()
    assert not PyTarn.SystemIsInited()  # the library dropped unclosed stops the system too


@pytest.mark.parametrize("name", cases.names())
def test_case(name, tmp_path):
    cases.run(name, tmp_path, timeout=240)


if __name__ == "__main__":
    cases.main()
