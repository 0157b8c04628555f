"""The tarn command: devices, capture, record (forms, metadata, interrupts),
info, export to MCAP (read back by rosbags) and view --save, with the exit
codes and messages of bad input. Small virtual devices, in this process."""
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from tarn.cli import main

MONO = {"serial": "CLI-MONO", "name": "Small mono", "width": 160, "height": 128}
COLOUR = {"serial": "CLI-COLOUR", "name": "Small colour", "width": 160, "height": 100, "color": True,
          "extra": True}


@pytest.fixture
def devices(noiseless_devices):
    return noiseless_devices([MONO, COLOUR])


def tarn(*arguments):
    return main([str(argument) for argument in arguments])


def replay_arrays(folder, x2=False):
    """Every frame of a recording as a replay device serves it (tarn's camera)."""
    import tarn as sdk
    from tarn.cli._common import replayed
    frames = []
    with replayed(str(folder)) as (camera, settings, count):
        for _ in range(count):
            with camera.capture(settings) as frame:
                frames.append(({"points": np.array(frame.points), "depth": np.array(frame.depth),
                                "confidence": np.array(frame.confidence), "image": np.array(frame.image)},
                               frame.info))
    assert isinstance(camera, sdk.Camera)
    return frames


def live_arrays(serial, count, x2=False):
    import tarn as sdk
    with sdk.Library() as library, library.camera(serial, mode="x2" if x2 else "x1") as camera:
        arrays = []
        for _ in range(count):
            with camera.capture() as frame:
                arrays.append({"points": np.array(frame.points), "depth": np.array(frame.depth),
                               "confidence": np.array(frame.confidence), "image": np.array(frame.image)})
        return arrays


def test_devices_lists_each_device(devices, capsys):
    assert tarn("devices", "--json") == 0
    found = json.loads(capsys.readouterr().out)
    assert [(device["serial"], device["modes"]) for device in found] == [("CLI-MONO", ["x1", "x2"]),
                                                                         ("CLI-COLOUR", ["x1", "x2"])]


def test_capture_writes_each_file_its_suffix_names(devices, tmp_path):
    outputs = [tmp_path / name for name in ("cloud.ply", "image.png", "all.npz")]
    assert tarn("capture", "--serial", "CLI-COLOUR", *outputs) == 0
    assert np.load(str(outputs[2]))["points"].shape == (100, 160, 3)
    assert outputs[0].read_bytes().startswith(b"ply") and outputs[1].stat().st_size > 0


@pytest.mark.parametrize("form, same", [("exact", ("points", "depth", "confidence", "image")),
                                        ("lean", ("points", "depth", "confidence", "image")),
                                        ("compact", ("image",))])
def test_each_form_replays_as_its_trade_says(form, same, devices, tmp_path, capsys):
    folder = tmp_path / "recording"
    originals = live_arrays("CLI-MONO", 2)
    assert tarn("record", "--serial", "CLI-MONO", "--frames", 2, "--form", form, "--quiet", folder) == 0
    assert "recorded 2 of 2 frames" in capsys.readouterr().out
    replayed = replay_arrays(folder)
    for (arrays, info), original in zip(replayed, originals):
        for name in same:
            assert np.array_equal(arrays[name], original[name]), name
        # compact: float32 points, confidence in counts of 1 / 65535
        assert np.allclose(arrays["points"], original["points"], rtol=1e-7, atol=0)
        assert np.abs(arrays["confidence"] - original["confidence"]).max() <= 0.5 / 65535 + 1e-12
    files = sorted(os.listdir(str(folder / "0000")))
    assert files == sorted(["points.ply", "image.png", "confidence.npy"] + (["depth.npy"] if form == "exact" else []))


def test_frame_metadata_is_recorded_and_served_back_on_replay(devices, tmp_path, capsys):
    folder = tmp_path / "recording"
    assert tarn("record", "--serial", "CLI-COLOUR", "--frames", 3, "--x2", "--truth", folder) == 0
    assert "] 3/3 frames" in capsys.readouterr().err  # the progress bar's last state
    assert "truth_depth.npy" in os.listdir(str(folder / "0002"))
    entries = json.loads((folder / "recording.json").read_text())["frames"]
    assert [entry["sequence"] for entry in entries] == [1, 2, 3]
    assert all(entry["duration"] > 0 and entry["time"] and "projector" in entry["temperatures"]
               for entry in entries)
    assert entries[0]["timestamp"] < entries[1]["timestamp"] < entries[2]["timestamp"]
    for index, (_, info) in enumerate(replay_arrays(folder, x2=True)):
        assert info.recorded == dict({key: entries[index][key] for key in
                                      ("time", "sequence", "timestamp", "duration", "temperatures")}, frame=index)
    assert tarn("info", folder, "--frames", "--check") == 0
    out = capsys.readouterr().out
    assert "X2 recording of CLI-COLOUR" in out and "3 frames, exact form" in out and "checked whole" in out


def test_a_live_frame_has_no_recorded_metadata(library):
    with library.camera("SDK-MONO") as camera, camera.capture() as frame:
        assert frame.info.recorded is None


@pytest.mark.parametrize("order", ["<u2", ">u2"], ids=["little-endian", "big-endian"])
def test_uint16_depth_is_read_as_millimetres_by_default_or_by_its_scale(order, devices, tmp_path):
    folder = tmp_path / "recording"
    assert tarn("record", "--serial", "CLI-MONO", "--frames", 1, "--quiet", folder) == 0
    depth = np.load(str(folder / "0000" / "depth.npy"))
    millimetres = np.rint(depth).astype(order)
    np.save(str(folder / "0000" / "depth.npy"), millimetres)
    assert np.array_equal(replay_arrays(folder)[0][0]["depth"], millimetres.astype(np.float64))
    manifest = json.loads((folder / "recording.json").read_text())
    np.save(str(folder / "0000" / "depth.npy"), np.rint(depth * 4).astype(order))
    (folder / "recording.json").write_text(json.dumps(dict(manifest, depth_scale=0.25)))
    assert np.array_equal(replay_arrays(folder)[0][0]["depth"], np.rint(depth * 4) * 0.25)


def broken(tmp_path, damage):
    folder = tmp_path / "broken"
    folder.mkdir()
    for name, content in damage.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(content)
    return folder


@pytest.mark.parametrize("command, prepare, code, named", [
    (("info",), lambda tmp: tmp / "missing", 3, "missing: no such folder"),
    (("info",), lambda tmp: broken(tmp, {}), 3, "recording.json: no such file"),
    (("info",), lambda tmp: broken(tmp, {"recording.json": b"\x89PNG not json"}), 3, "recording.json: not a "),
    (("export",), lambda tmp: broken(tmp, {"recording.json": b'{"mode": "X1", "format": "bag"}'}), 3,
     "recording.json"),
    (("info",), lambda tmp: tmp / "recording.mcap", 3, "recording.mcap"),
], ids=["missing", "no-manifest", "foreign-manifest", "wrong-format", "a-bag-as-recording"])
def test_bad_input_exits_naming_the_file(command, prepare, code, named, devices, tmp_path, capsys):
    path = prepare(tmp_path)
    if path.name == "recording.mcap":
        path.write_bytes(b"\x89MCAP0\r\n")
    arguments = list(command) + [path] + (["out.mcap"] if command == ("export",) else [])
    assert tarn(*arguments) == code
    error = capsys.readouterr().err
    assert error.startswith("tarn %s: " % command[0]) and named in error


def test_a_truncated_frame_is_named_by_info_check(devices, tmp_path, capsys):
    folder = tmp_path / "recording"
    assert tarn("record", "--serial", "CLI-MONO", "--frames", 2, "--quiet", folder) == 0
    points = folder / "0001" / "points.ply"
    points.write_bytes(points.read_bytes()[:-100])
    assert tarn("info", folder) == 0  # the headers are whole
    assert tarn("info", folder, "--check") == 3
    error = capsys.readouterr().err
    assert "frame 1" in error and "points.ply" in error


@pytest.mark.parametrize("arguments, message", [
    (("record", "--frames", "0", "x"), "--frames must be at least 1"),
    (("capture", "out.xyz"), "cannot write a .xyz file"),
    (("view", "--save", "out.jpg"), "--save writes a .rrd or a .png"),
])
def test_wrong_command_lines_exit_2_naming_the_fault(arguments, message, devices, capsys):
    assert tarn(*arguments) == 2
    assert message in capsys.readouterr().err


def test_help_of_each_subcommand(capsys):
    for command in ("devices", "capture", "record", "info", "export", "view"):
        with pytest.raises(SystemExit) as exit:
            tarn(command, "--help")
        assert exit.value.code == 0
    assert "compact stores float32 points" in capsys.readouterr().out


def interrupts_as_in_a_terminal():
    """SIGINT at its default in the child: a test run started in the
    background by a shell has it ignored, and children inherit that."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def test_an_interrupted_record_keeps_the_frames_captured(devices, tmp_path):
    folder = tmp_path / "recording"
    child = subprocess.Popen([sys.executable, "-m", "tarn.cli", "record", "--serial", "CLI-MONO", "--frames", "500",
                              "--quiet", str(folder)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ), preexec_fn=interrupts_as_in_a_terminal)
    deadline = time.monotonic() + 120
    while not any((staging / "0002").exists() for staging in tmp_path.glob(".recording.partial-*")):
        assert child.poll() is None and time.monotonic() < deadline, child.stderr.read()
        time.sleep(0.01)
    child.send_signal(signal.SIGINT)
    assert child.wait(timeout=120) == 130
    manifest = json.loads((folder / "recording.json").read_text())
    kept = len(manifest["frames"])
    assert kept >= 2 and sorted(os.listdir(str(folder))) == ["%04d" % i for i in range(kept)] + ["recording.json"]
    assert len(replay_arrays(folder)) == kept


def bag_messages(path):
    """Every message of an MCAP file by topic, as rosbags decodes it with
    its own ROS 2 (Humble) message definitions."""
    from pathlib import Path
    from rosbags.interfaces import Connection, ConnectionExtRosbag2
    from rosbags.rosbag2.storage_mcap import MCAPFile
    from rosbags.typesys import Stores, get_typestore
    store = get_typestore(Stores.ROS2_HUMBLE)
    bag = MCAPFile(Path(str(path)))
    bag.open()
    try:
        bag.meta_scan()
        connections = [Connection(channel.id, channel.topic, channel.schema, "", "", 0,
                                  ConnectionExtRosbag2("cdr", ""), None) for channel in bag.channels.values()]
        found = {}
        for connection, timestamp, data in bag.messages(connections):
            found.setdefault(connection.topic, []).append((timestamp, store.deserialize_cdr(data, connection.msgtype)))
        return found
    finally:
        bag.close()


def rotation(q):
    """The rotation matrix of a unit quaternion."""
    x, y, z, w = q.x, q.y, q.z, q.w
    assert abs(x * x + y * y + z * z + w * w - 1) < 1e-9
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def test_export_writes_ros2_messages_a_ros_reader_reads_field_by_field(devices, tmp_path):
    import tarn as sdk
    folder = tmp_path / "recording"
    assert tarn("record", "--serial", "CLI-COLOUR", "--frames", 2, "--x2", "--quiet", folder) == 0
    assert tarn("export", folder, tmp_path / "out.mcap") == 0
    messages = bag_messages(tmp_path / "out.mcap")
    assert sorted(messages) == ["/tarn/confidence", "/tarn/depth", "/tarn/extra/camera_info", "/tarn/extra/image",
                                "/tarn/left/camera_info", "/tarn/left/image", "/tarn/points",
                                "/tarn/right/camera_info", "/tarn/right/image", "/tf_static"]
    entries = json.loads((folder / "recording.json").read_text())["frames"]
    with sdk.Library() as library, library.camera("CLI-COLOUR", mode="x2") as camera:
        lens = {name: camera.intrinsics(name) for name in ("left", "right", "extra")}
        poses = {name: camera.extrinsics(name) for name in ("left", "right", "extra")}
    for (arrays, _), entry, (stamp, cloud), (_, image), (_, depth), (_, info) in zip(
            replay_arrays(folder, x2=True), entries, messages["/tarn/points"], messages["/tarn/left/image"],
            messages["/tarn/depth"], messages["/tarn/left/camera_info"]):
        assert stamp == round(entry["timestamp"] * 1e9)
        assert (cloud.header.stamp.sec, cloud.header.frame_id) == (int(entry["timestamp"]), "tarn_left")
        assert (cloud.height, cloud.width, cloud.point_step, cloud.is_dense) == (100, 160, 16, False)
        assert [(field.name, field.offset, field.datatype) for field in cloud.fields] == [
            ("x", 0, 7), ("y", 4, 7), ("z", 8, 7), ("rgb", 12, 7)]
        values = np.frombuffer(cloud.data.tobytes(), "<f4").reshape(100, 160, 4)
        valid = (arrays["points"] != 0).any(axis=2)
        assert valid.sum() > 1000 and np.isnan(values[~valid][:, :3]).all()
        assert np.array_equal(values[valid][:, :3], (arrays["points"][valid] * 1e-3).astype(np.float32))
        rgb = values[..., 3].view("<u4")
        bgr = arrays["image"].astype(np.uint32)
        assert np.array_equal(rgb, bgr[..., 2] << 16 | bgr[..., 1] << 8 | bgr[..., 0])
        assert (image.encoding, image.height, image.width, image.step) == ("bgr8", 100, 160, 480)
        assert np.array_equal(image.data.reshape(100, 160, 3), arrays["image"])
        metres = np.frombuffer(depth.data.tobytes(), "<f4").reshape(100, 160)
        assert depth.encoding == "32FC1" and np.array_equal(np.isnan(metres), arrays["depth"] == 0)
        assert np.allclose(metres[valid], arrays["depth"][valid] * 1e-3, rtol=1e-6)
        assert np.array_equal(info.k.reshape(3, 3), lens["left"].matrix) and info.distortion_model == "plumb_bob"
        assert np.array_equal(info.d, lens["left"].distortion)
    (_, transforms), = messages["/tf_static"]
    for transform in transforms.transforms:
        name = transform.child_frame_id[len("tarn_"):]
        assert transform.header.frame_id == "tarn"
        pose = poses[name]
        moved = transform.transform
        assert np.allclose([moved.translation.x, moved.translation.y, moved.translation.z], pose[:3, 3] * 1e-3)
        assert np.allclose(rotation(moved.rotation), pose[:3, :3], atol=1e-6)  # the pose's floats
    assert sorted(transform.child_frame_id for transform in transforms.transforms) == [
        "tarn_extra", "tarn_left", "tarn_right"]


@pytest.mark.parametrize("compression", ["none", "zstd"])
def test_export_reads_back_through_mcaps_own_index_with_each_crc_checked(compression, devices, tmp_path):
    """A second reader: mcap's, seeking through the summary's chunk indexes
    and checking each chunk's CRC, decoding with mcap-ros2-support from the
    definitions the file holds, finds what rosbags finds, a chunk a frame."""
    from mcap.reader import make_reader
    from mcap_ros2.decoder import DecoderFactory
    folder, bag = tmp_path / "recording", tmp_path / "out.mcap"
    assert tarn("record", "--serial", "CLI-COLOUR", "--frames", 2, "--quiet", folder) == 0
    assert tarn("export", "--compression", compression, folder, bag) == 0
    expected = bag_messages(bag)
    found = {}
    with open(str(bag), "rb") as stream:
        reader = make_reader(stream, validate_crcs=True, decoder_factories=[DecoderFactory()])
        summary = reader.get_summary()
        assert len(summary.chunk_indexes) == 2 and {index.compression for index in summary.chunk_indexes} == {
            "" if compression == "none" else compression}
        for _, channel, message, decoded in reader.iter_decoded_messages():
            found.setdefault(channel.topic, []).append((message.log_time, decoded))
    assert summary.statistics.message_count == sum(map(len, expected.values()))
    assert sorted(found) == sorted(expected)
    for topic, messages in expected.items():
        for (stamp, theirs), (log_time, ours) in zip(messages, found[topic]):
            assert log_time == stamp
            if hasattr(theirs, "data"):  # the clouds and images
                assert (ours.header.frame_id, bytes(ours.data)) == (theirs.header.frame_id, theirs.data.tobytes())


def test_record_mcap_writes_the_bag_beside_the_recording(devices, tmp_path, capsys):
    folder, bag = tmp_path / "recording", tmp_path / "live.mcap"
    assert tarn("record", "--serial", "CLI-MONO", "--frames", 2, "--quiet", "--mcap", bag, folder) == 0
    assert tarn("info", bag, "--json") == 0
    topics = json.loads(capsys.readouterr().out.split("\n", 1)[1])["topics"]
    assert topics["/tarn/points"] == {"type": "sensor_msgs/msg/PointCloud2", "messages": 2}
    bag.with_name("cut.mcap").write_bytes(bag.read_bytes()[:-2000])
    assert tarn("info", bag.with_name("cut.mcap")) == 3
    assert "cut.mcap: not a whole MCAP file" in capsys.readouterr().err
    messages = bag_messages(bag)
    entries = json.loads((folder / "recording.json").read_text())["frames"]
    assert [stamp for stamp, _ in messages["/tarn/points"]] == [round(entry["timestamp"] * 1e9) for entry in entries]
    assert messages["/tarn/left/image"][0][1].encoding == "mono8"
    assert not list(tmp_path.glob(".live.mcap.partial-*"))


@pytest.mark.parametrize("name", ["view.png", "view.rrd"])
def test_view_saves_without_a_display(name, devices, tmp_path, monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    folder = tmp_path / "recording"
    assert tarn("record", "--serial", "CLI-COLOUR", "--frames", 1, "--quiet", folder) == 0
    assert tarn("view", folder, "--save", tmp_path / name) == 0
    written = (tmp_path / name).read_bytes()
    if name.endswith(".png"):
        from PIL import Image
        assert Image.open(str(tmp_path / name)).size[0] > 500
    else:
        assert written[:4] == b"RRF2" and len(written) > 160 * 100 * 3  # Rerun's file, the points inside


@pytest.mark.parametrize("name, content, code, message", [
    ("cloud.ply", None, 0, "wrote"),
    ("notes.ply", b"ply\nformat ascii 1.0\nend_header\n", 3, "notes.ply: not an organised point map"),
    ("table.npy", None, 3, "table.npy: holds a (2, 2, 2) array"),
    ("notes.txt", b"hello", 3, "notes.txt: cannot show a .txt file"),
])
def test_view_shows_a_file_or_names_what_it_cannot_show(name, content, code, message, devices, tmp_path, capsys):
    path = tmp_path / name
    if name == "cloud.ply":
        assert tarn("capture", "--serial", "CLI-MONO", path) == 0
    elif name == "table.npy":
        np.save(str(path), np.zeros((2, 2, 2)))
    else:
        path.write_bytes(content)
    assert tarn("view", path, "--save", tmp_path / "view.png") == code
    captured = capsys.readouterr()
    assert message in (captured.out if code == 0 else captured.err)
    assert (tmp_path / "view.png").exists() == (code == 0)
