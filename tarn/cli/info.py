"""tarn info: what a recording holds — its device, mode, cameras, frames and
their metadata, form and size — after the library has checked its manifest
and every file's header (--check replays every frame, which also finds a
truncated file). Given an .mcap file, its topics, message types and counts,
every record read."""
import argparse
import json
import os
from typing import Any, Dict, List

from ._common import BAD_FILE, CliError, need, replayed


def add(commands: Any) -> None:
    parser = commands.add_parser("info", help="describe a recording", description=__doc__.replace("\n", " "))
    parser.add_argument("folder", metavar="FOLDER|FILE.mcap")
    parser.add_argument("--frames", action="store_true", help="list each frame's metadata")
    parser.add_argument("--check", action="store_true", help="replay every frame, reading every file whole")
    parser.add_argument("--json", action="store_true", help="print the summary as JSON")
    parser.set_defaults(run=run)


def form_of(folder: str, frame: Dict[str, Any]) -> str:
    """"exact", "lean" or "compact" (or "other": made by other tools), from the first frame's files."""
    try:
        with open(os.path.join(folder, frame["points"]), "rb") as points:
            header = points.read(1024)
    except OSError:
        return "other"
    if b"property float x" in header:
        return "compact"
    if b"property double x" not in header:
        return "other"
    return "exact" if "depth" in frame else "lean"


def summary(folder: str, manifest: Dict[str, Any]) -> Dict[str, Any]:
    frames: List[Dict[str, Any]] = manifest["frames"]
    size = sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)
    durations = [frame["duration"] for frame in frames if "duration" in frame]
    device = manifest.get("device", {})
    return {"folder": folder, "mode": manifest["mode"], "width": manifest["width"], "height": manifest["height"],
            "color": manifest.get("color", False), "device": device.get("serial"), "device_name": device.get("name"),
            "cameras": sorted(manifest["cameras"]), "frames": len(frames), "form": form_of(folder, frames[0]),
            "bytes": size, "bytes_per_frame": size / len(frames),
            "first_time": frames[0].get("time"), "last_time": frames[-1].get("time"),
            "mean_duration": sum(durations) / len(durations) if durations else None}


def bag_summary(path: str) -> Dict[str, Any]:
    """Topics, message types and counts of an MCAP file, read whole; a file
    that is not one, or is broken or truncated, raises CliError naming it."""
    import struct
    need("mcap", "ros2")
    from mcap.exceptions import McapError
    from mcap.reader import make_reader
    topics: Dict[str, Dict[str, Any]] = {}
    try:
        with open(path, "rb") as source:
            for schema, channel, message in make_reader(source).iter_messages():
                found = topics.setdefault(channel.topic, {"type": schema.name if schema else None, "messages": 0})
                found["messages"] += 1
    except (McapError, ValueError, struct.error, EOFError) as error:
        raise CliError("%s: not a whole MCAP file (%s: %s)" % (path, type(error).__name__, error), BAD_FILE) \
            from None
    except OSError as error:
        raise CliError("%s: %s" % (path, error.strerror or error), BAD_FILE) from None
    return {"file": path, "bytes": os.path.getsize(path), "topics": topics}


def run(arguments: argparse.Namespace) -> int:
    from .. import TarnError
    folder = arguments.folder
    if os.path.isfile(folder) and folder.endswith(".mcap"):
        bag = bag_summary(folder)
        if arguments.json:
            print(json.dumps(bag, indent=1))
        else:
            print("%s: MCAP, %.1f MB" % (folder, bag["bytes"] / 1e6))
            for topic, found in sorted(bag["topics"].items()):
                print("  %-28s %-32s %d messages" % (topic, found["type"], found["messages"]))
        return 0
    with replayed(folder) as (camera, settings, count):  # the library checks the manifest and every file's header
        with open(os.path.join(folder, "recording.json"), "rb") as source:
            manifest = json.loads(source.read().decode("utf-8"))
        if arguments.check:
            for index in range(count):
                try:
                    camera.capture(settings).close()
                except TarnError as error:
                    raise CliError("frame %d: %s" % (index, error), BAD_FILE) from None
    found = summary(folder, manifest)
    if arguments.json:
        if arguments.frames:
            found["frame_metadata"] = [{key: value for key, value in frame.items() if not isinstance(value, str)
                                        or key == "time"} for frame in manifest["frames"]]
        print(json.dumps(found, indent=1))
        return 0
    print("%s: %s recording of %s (%s), %d x %d %s, cameras %s" % (
        folder, found["mode"], found["device"] or "an unnamed device", found["device_name"] or "-", found["width"],
        found["height"], "colour" if found["color"] else "grey", ", ".join(found["cameras"])))
    print("%d frames, %s form, %.1f MB (%.1f MB a frame)%s" % (
        found["frames"], found["form"], found["bytes"] / 1e6, found["bytes_per_frame"] / 1e6,
        ", checked whole" if arguments.check else ""))
    if found["first_time"]:
        print("captured %s .. %s%s" % (found["first_time"], found["last_time"],
                                        ", %.3f s a capture" % found["mean_duration"]
                                        if found["mean_duration"] is not None else ""))
    if arguments.frames:
        for index, frame in enumerate(manifest["frames"]):
            temperatures = ", ".join("%s %.1f °C" % item for item in sorted(frame.get("temperatures", {}).items()))
            print("  %4d  #%s  %s  %s  %s" % (index, frame.get("sequence", "-"), frame.get("time", "-"),
                                             "%.3f s" % frame["duration"] if "duration" in frame else "-",
                                             temperatures))
    return 0
