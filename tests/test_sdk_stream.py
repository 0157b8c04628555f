"""tarn's streams: frames captured in a thread of their own, in order and
intact; the consumer's choice of waiting or dropping the oldest; failures
of the capture thread raised in the consumer; and everything given back
however the consumer stops."""
import threading
import time

import numpy as np
import pytest

import tarn


def operations(calls, *names):
    return [call["op"] for call in calls if call["op"] in names]


def balanced(calls):
    made = operations(calls, "X1::GetPointMap", "X2::GetPointMap")
    return len(made) == len(operations(calls, "PointMap::Destroy"))


def test_frames_arrive_in_order_and_intact(library):
    with library.camera("SDK-MONO") as camera:
        depths = []
        with camera.stream(tarn.X1Settings(exposure_time_3d=12), count=6) as stream:
            frames = list(stream)
            depths = [frame.depth for frame in frames]  # asked for after later captures
        assert [frame.info.sequence for frame in frames] == [1, 2, 3, 4, 5, 6]
        assert all(frame.info.settings == tarn.X1Settings(exposure_time_3d=12) for frame in frames)
        for frame, depth in zip(frames, depths):
            valid = frame.points[..., 2] > 0
            assert np.array_equal(depth[valid], frame.points[..., 2][valid])
            frame.close()
        assert stream.closed and camera.capture().info.sequence == 7  # the camera is free again


def test_frames_keep_only_what_was_asked_for(library, sim):
    with library.camera("SDK-COLOUR", mode="x2") as camera, sim.recording() as calls:
        with camera.stream(count=3, keep=("depth",)) as stream:
            frames = list(stream)
        assert all(frame.depth.shape == (100, 160) for frame in frames)
        with pytest.raises(tarn.WrongStateError, match="did not keep its confidence"):
            frames[0].confidence
        with pytest.raises(tarn.WrongStateError, match="did not keep its right image"):
            frames[0].camera_image("right")
        assert frames[-1].confidence.shape == (100, 160)  # the latest: still the camera's to hand out
        for frame in frames:
            frame.close()
        with pytest.raises(tarn.InvalidArgumentError, match="keep names normals; known: depth, confidence"):
            camera.capture(keep=["normals"])
    assert operations(calls, "X2::GetConfidenceMap") == ["X2::GetConfidenceMap"]  # the latest's only


def test_dropping_the_oldest_keeps_the_newest_and_gives_back_the_rest(library, sim):
    with library.camera("SDK-MONO") as camera, sim.recording() as calls:
        with camera.stream(count=12, queue_size=1, when_full="drop_oldest") as stream:
            seen = []
            for frame in stream:
                with frame:
                    seen.append(frame.info.sequence)
                    time.sleep(0.05)  # a slow consumer
        assert seen[-1] == 12 and seen == sorted(seen) and len(seen) + stream.dropped == 12
        assert stream.dropped > 0
    assert balanced(calls)


def test_waiting_delivers_every_frame_to_a_slow_consumer(library):
    with library.camera("SDK-MONO") as camera, camera.stream(count=5, queue_size=1) as stream:
        seen = []
        for frame in stream:
            with frame:
                seen.append(frame.info.sequence)
                time.sleep(0.02)
    assert seen == [1, 2, 3, 4, 5]


def test_a_failure_of_the_capture_thread_is_raised_in_the_consumer(library, sim):
    with library.camera("SDK-MONO") as camera:
        stream = camera.stream(queue_size=1)
        first = next(stream)
        sim.fail("X1::Capture", code=-5, message="the protective cover is closed")
        with pytest.raises(tarn.WrongStateError) as raised:
            for frame in stream:
                frame.close()
        assert raised.value.operation == "X1.Capture" and raised.value.message == "the protective cover is closed"
        assert stream.closed and list(stream) == []
        sim.reset()
        first.close()
        camera.capture().close()  # usable again


@pytest.mark.parametrize("stop", ["break", "close_camera", "drop"])
def test_stopping_early_stops_the_thread_and_gives_back_every_frame(library, sim, stop):
    camera = library.camera("SDK-MONO")
    with sim.recording() as calls:
        stream = camera.stream(queue_size=3)
        for frame in stream:
            frame.close()
            break
        time.sleep(0.05)  # frames queue up meanwhile
        if stop == "break":
            stream.close()
        elif stop == "close_camera":
            camera.close()
        else:
            del stream, frame  # the garbage collector stops it
        assert not [thread for thread in threading.enumerate() if thread.name.startswith("tarn stream")]
        camera.close()
    assert balanced(calls)


def test_a_streaming_camera_refuses_other_captures(library):
    with library.camera("SDK-MONO") as camera, camera.stream(count=3) as stream:
        with pytest.raises(tarn.BusyError, match="the camera is streaming"):
            camera.capture()
        with pytest.raises(tarn.BusyError):
            camera.stream()
        for frame in stream:
            frame.close()


@pytest.mark.parametrize("arguments, error, words", [
    ({"count": -1}, tarn.InvalidArgumentError, "count must be None or an int of at least 0"),
    ({"queue_size": 0}, tarn.InvalidArgumentError, "queue_size must be an int of at least 1"),
    ({"when_full": "newest"}, tarn.InvalidArgumentError, "when_full must be one of wait, drop_oldest"),
    ({"settings": tarn.X2Settings()}, TypeError, "captures with X1Settings, not X2Settings"),
])
def test_stream_arguments_are_checked(library, arguments, error, words):
    with library.camera("SDK-MONO") as camera:
        with pytest.raises(error, match=None) as raised:
            camera.stream(**arguments)
        assert words in str(raised.value)
        camera.capture().close()  # no stream was left running


def test_two_cameras_stream_in_parallel(library):
    with library.camera("SDK-MONO") as mono, library.camera("SDK-COLOUR", mode="x2") as colour:
        with mono.stream(count=4) as first, colour.stream(count=4) as second:
            pairs = list(zip(first, second))
        assert [(a.info.serial, b.info.serial) for a, b in pairs] == [("SDK-MONO", "SDK-COLOUR")] * 4
        assert all(b.correspondence.shape == (100, 160, 2) for _, b in pairs)
        for a, b in pairs:
            a.close()
            b.close()
