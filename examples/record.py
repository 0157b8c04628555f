"""Records captures of a device into a folder that a replay device serves.

    python examples/record.py [--serial SERIAL] [--frames N] [--x2] [--normals] [FOLDER]

Captures N frames (default 10) from the device with that serial number (by
default the first device found) into FOLDER (default out/recording), in
single-camera (X1, the default) or dual-camera (--x2) mode, with the default
capture options (--normals adds normals), and writes FOLDER/recording.json,
the manifest, beside one folder a frame: points.ply (binary PLY of doubles,
with normals when captured), image.png (X2: also right.png, and extra.png on
devices with an extra camera), depth.npy and confidence.npy (float64), and
for X2 correspondence.npy. The manifest holds the device's description, each
camera's intrinsics and extrinsics, the capture options and the time of each
capture (README: Recordings). Only the library's public calls are used, so
this works against a real camera library as against the simulated one; on
the simulated one a virtual device's frames also get their ground truth
beside them (truth_depth.npy, truth_ids.npy, truth_unlit.npy and
truth_poses.json; see write_truth), so the recording is a labelled data set.

A recording already in FOLDER is replaced whole or not at all: the new one is
written into a hidden folder beside it and takes its place only once
complete, so a recorder that fails or is killed midway leaves the earlier
recording as it was. FOLDER must be new, empty, or hold a recording alone
(its manifest and frame folders); anything else in it is not touched, and
the recorder stops before capturing.

Needs only PyTarn and numpy.
"""
import argparse
import ctypes
import datetime
import errno
import json
import os
import re
import shutil
import tempfile

import numpy as np

import PyTarn
from _common import ADD_A_DEVICE
from _raw import captured_image, captured_point_map, check, devices_with_info, fail, library, open_camera

CAMERAS = {"Left": PyTarn.CameraID_Left, "Right": PyTarn.CameraID_Right, "Extra": PyTarn.CameraID_Extra}
IMAGE_FILES = {"Left": ("image", "image.png"), "Right": ("right_image", "right.png"),
               "Extra": ("extra_image", "extra.png")}
HDR_TABLES = {"hdr_exposure_time_content": "GetHDRExposureTimeContent", "hdr_gain_content": "GetHDRGainContent",
              "hdr_scan_times_content": "GetHDRScanTimesContent",
              "hdr_projector_brightness_content": "GetHDRProjectorBrightnessContent"}


def member_name(value):
    """An enumeration value by its member name without the prefix ("Normal")."""
    names = [name.split("_", 1)[1] for name, member in type(value).__members__.items()
             if int(member) == int(value) and "_" in name]
    words = [name for name in names if not name.isdigit()]
    return (words or names or [str(int(value))])[0]


def bit_names(bits, enumeration):
    return [name.split("_", 1)[1] for name, member in enumeration.__members__.items()
            if int(member) & int(bits) and bin(int(member)).count("1") == 1]


def options_record(opts):
    """The capture options by field name, enumerations by member name."""
    record = {}
    for name in dir(opts):
        value = getattr(opts, name)
        if name.startswith("_") or callable(value):
            continue
        if isinstance(value, PyTarn.ROI):
            value = {"x": value.x, "y": value.y, "width": value.width, "height": value.height}
        elif hasattr(type(value), "__members__"):
            value = member_name(value)
        record[name] = value
    for name, getter in HDR_TABLES.items():
        record[name] = [getattr(opts, getter)(i) for i in range(3)]
    return record


def device_description(device, info):
    """The device as a TARN_SIM_DEVICES entry describes one (without what the
    recording itself decides: resolution, colour, mode and cameras)."""
    description = {"serial": info.sn, "name": info.name, "board_model": info.boardmodel,
                   "port": "GigE" if info.type == PyTarn.PortType_GIGE else "USB",
                   "capture_modes": bit_names(info.support_capture_mode, PyTarn.CaptureMode),
                   "projector_colors": bit_names(info.support_color, PyTarn.ProjectorColor),
                   "working_distance_mm": [info.workingdist_near_mm, info.workingdist_far_mm],
                   "protective_cover": info.support_protective_cover, "firmware_match": device.IsFirmwareMatch()}
    if info.type == PyTarn.PortType_GIGE:
        description["address"] = info.port
    try:  # a real device may write its date otherwise; the description needs YYYY-MM-DD
        datetime.date.fromisoformat(info.factroydate)
        description["factory_date"] = info.factroydate
    except ValueError:
        pass
    return description


def camera_geometry(camera, *camera_id):
    ok, intrinsics, distortion = camera.GetIntrinsicParameters(*camera_id)
    check(ok, "GetIntrinsicParameters")
    ok, extrinsic = camera.GetExtrinsicMatrix(*camera_id)
    check(ok, "GetExtrinsicMatrix")
    return {"intrinsics": list(intrinsics), "distortion": list(distortion), "extrinsic": list(extrinsic)}


def replace_whole(folder, write):
    """Writes a folder whole or not at all: write(path) fills a new hidden
    folder beside `folder`, which then takes its place; what was at `folder`
    goes only after that. A write that fails (or a process killed midway)
    leaves `folder` as it was. Hidden folders that killed recorders left
    beside it are removed first."""
    folder = os.path.realpath(folder)  # a link to the folder: the folder it names is replaced
    parent, name = os.path.split(folder)
    os.makedirs(parent, exist_ok=True)
    prefix = ".%s.partial-" % name
    for left in sorted(os.listdir(parent)):
        pid = left[len(prefix):].split("-")[0]
        if not (left.startswith(prefix) and pid.isdigit() and not process_alive(int(pid))):
            continue
        if left.endswith(".earlier") and not os.path.lexists(folder):  # killed between two renames
            os.rename(os.path.join(parent, left), folder)
        else:
            shutil.rmtree(os.path.join(parent, left), ignore_errors=True)
    staging = tempfile.mkdtemp(prefix="%s%d-" % (prefix, os.getpid()), dir=parent)
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(staging, 0o777 & ~umask)  # as os.makedirs would make it
        write(staging)
        if not os.path.lexists(folder):
            os.rename(staging, folder)
        elif exchange(staging, folder):
            shutil.rmtree(staging)  # now the earlier folder
        else:  # two renames: for a moment there is no folder, never a mixed one
            earlier = staging + ".earlier"
            os.rename(folder, earlier)
            try:
                os.rename(staging, folder)
            except BaseException:
                os.rename(earlier, folder)
                raise
            shutil.rmtree(earlier)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def exchange(first, second):
    """Swaps two paths in one step (Linux renameat2 RENAME_EXCHANGE); False
    where the system or file system cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "renameat2"):
        return False
    at_cwd, rename_exchange = -100, 2
    if libc.renameat2(at_cwd, os.fsencode(first), at_cwd, os.fsencode(second), rename_exchange) == 0:
        return True
    error = ctypes.get_errno()
    if error in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
        return False
    raise OSError(error, os.strerror(error), second)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:  # another user's
        pass
    return True


def foreign_entries(folder):
    """What in `folder` is not a recording's own: its manifest and frame folders."""
    if not os.path.lexists(folder):
        return []
    if not os.path.isdir(folder):
        return [folder]
    return sorted(name for name in os.listdir(folder)
                  if name not in ("recording.json", "recording.json.part")
                  and not (re.fullmatch(r"\d{4,}", name) and os.path.isdir(os.path.join(folder, name))))


def save_array(view, folder, name):
    np.save(os.path.join(folder, name), np.array(view))  # a copy: the camera's map changes with the next capture
    return name


def write_truth(camera, folder):
    """On the simulated library, the ground truth of a virtual device's last
    capture into `folder` (tarn.sim.ground_truth): exact depth (float64,
    mm), object ids (int32), the pixels the projector could not light
    (bool) and each object's pose in the camera's frame (JSON, id to a
    4 x 4 list). Nothing on a real library or a replay device, which have
    no truth to tell."""
    try:
        import tarn.sim as sim
    except ImportError:
        return
    if not sim.is_simulated():
        return
    try:
        truth = sim.ground_truth(camera)
    except sim.SimulatorError as error:
        if error.code == -8:  # Unsupported: a replay device
            return
        raise
    for name, values in (("truth_depth.npy", truth.depth), ("truth_ids.npy", truth.ids),
                         ("truth_unlit.npy", truth.unlit)):
        np.save(os.path.join(folder, name), values)
    with open(os.path.join(folder, "truth_poses.json"), "w") as out:
        json.dump({str(key): pose.tolist() for key, pose in sorted(truth.poses.items())}, out)


def record_frame(camera, opts, x2, cameras, folder, index):
    """Captures one frame into folder/NNNN; returns its manifest entry."""
    stem = "%04d" % index
    frame_folder = os.path.join(folder, stem)
    os.makedirs(frame_folder, exist_ok=True)
    entry = {"time": datetime.datetime.now(datetime.timezone.utc).isoformat()}
    check(camera.Capture(opts), "Capture")
    with captured_point_map(camera) as point_map:
        check(point_map.Save(os.path.join(frame_folder, "points.ply"), PyTarn.Millimeter, True), "saving the point map")
    entry["points"] = stem + "/points.ply"
    for name in cameras:
        key, file_name = IMAGE_FILES[name]
        with captured_image(camera, *([CAMERAS[name]] if x2 else [])) as image:
            check(image.SaveImage(os.path.join(frame_folder, file_name)), "saving the image")
        entry[key] = stem + "/" + file_name
    maps = [("depth", camera.GetDepthMap), ("confidence", camera.GetConfidenceMap)]
    if x2:
        maps.append(("correspondence", camera.GetCorrespondMap))
    for key, getter in maps:
        view = getter()
        check(view.IsValid(), "getting the %s map" % key)
        entry[key] = stem + "/" + save_array(view, frame_folder, key + ".npy")
    write_truth(camera, frame_folder)
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--serial", help="the device's serial number (default: the first device found)")
    parser.add_argument("--frames", type=int, default=10, help="how many captures (default 10)")
    parser.add_argument("--x2", action="store_true", help="dual-camera mode (default: single-camera, X1)")
    parser.add_argument("--normals", action="store_true", help="capture normals too")
    parser.add_argument("folder", nargs="?", default=os.path.join("out", "recording"))
    args = parser.parse_args()
    if args.frames < 1:
        parser.error("--frames must be at least 1")
    foreign = foreign_entries(args.folder)
    if foreign:
        parser.error("%s holds what is not a recording's (%s); record into a new or empty folder, or one that "
                     "holds a recording alone" % (args.folder, ", ".join(foreign[:5])))
    opts = PyTarn.X2_CaptureOptions() if args.x2 else PyTarn.X1_CaptureOptions()
    opts.calc_normal = args.normals

    with library():
        if args.serial is None:
            device = devices_with_info()[0][0]
        else:
            device = PyTarn.SystemFindDevice(args.serial)
            if not device.IsValid():
                fail("finding device %s (%s)" % (args.serial, ADD_A_DEVICE))
        ok, info = device.GetDeviceInfo()
        check(ok, "GetDeviceInfo")
        made = {}

        def write(folder):
            made["size"], made["mode"] = record(device, info, opts, args.x2, args.frames, folder)

        replace_whole(args.folder, write)
    print("recorded %d frames of %s (%d x %d, %s) into %s" % (args.frames, info.sn, made["size"].width,
                                                           made["size"].height, made["mode"], args.folder))


def record(device, info, opts, x2, frame_count, folder):
    """Captures the frames into `folder` and writes the manifest, last;
    returns the cameras' resolution and the mode."""
    camera_class = PyTarn.X2 if x2 else PyTarn.X1
    with open_camera(camera_class, device) as camera:
        ok, size = camera.GetCameraResolution()
        check(ok, "GetCameraResolution")
        if x2:
            cameras = ["Left", "Right"] + (["Extra"] if info.support_extra else [])
            geometry = {name: camera_geometry(camera, CAMERAS[name]) for name in cameras}
        else:
            cameras = ["Left"]
            geometry = {"Left": camera_geometry(camera)}
        frames = [record_frame(camera, opts, x2, cameras, folder, i) for i in range(frame_count)]
        with captured_image(camera, *([PyTarn.CameraID_Left] if x2 else [])) as image:
            colour = image.GetType() != PyTarn.Mono8
    # X1 records with its default camera, Left, in whose frame the points are
    # either way; X2 gives them in the camera transform_to_camera names.
    placement = {"frame": member_name(opts.transform_to_camera)} if x2 else {"camera": "Left", "frame": "Left"}
    mode = "X2" if x2 else "X1"
    manifest = {"format": "tarn-recording", "version": 1, "mode": mode, **placement,
                "width": size.width, "height": size.height, "color": colour,
                "device": device_description(device, info), "cameras": geometry,
                "capture_options": options_record(opts), "frames": frames}
    with open(os.path.join(folder, "recording.json"), "w") as out:
        json.dump(manifest, out, indent=1)
    return size, mode


if __name__ == "__main__":
    main()
