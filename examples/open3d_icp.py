"""The marker-based transform between two devices, refined by Open3D's point-to-plane ICP.

Captures once with each of the first two devices (single-camera mode, with
normals) and computes the transform from the first device's frame to the
second's from the coded markers both see (p2 = R p1 + t, millimetres). Open3D
then refines it with point-to-plane ICP between the two point clouds: the
first device's points, thinned on a voxel grid, against the second's with
their captured normals. Prints ICP's fitness (the share of the first cloud's
points that found a partner within MAX_PAIR_DISTANCE_MM), the RMSE of those
pairs, and how far ICP moved the transform (the turn between the two
rotations in degrees, the distance between the two translations in mm);
writes them with both transforms to icp.json in the directory given (default
out/).

The marker tool is a call of the PyTarn module, given the frames' own
library objects (frame.point_map.raw, .camera_image("left").raw): tarn
opens, captures and gives back; the module computes.

Needs: open3d-cpu (pip install open3d-cpu==0.18.0), besides PyTarn (with its tarn package) and numpy.

    python examples/open3d_icp.py [output-directory]
"""
import contextlib
import json
import os

import numpy as np

import PyTarn
import tarn
from _common import devices, needs_packages, run

with needs_packages("open3d-cpu"):
    import open3d as o3d

MAX_PAIR_DISTANCE_MM = 2.0  # the marker transform is far closer than this; further pairs are not the same surface
VOXEL_MM = 2.0  # the first cloud thinned to one point a voxel: fewer pairs to search, the same surfaces


def captured(library, device, taken):
    """A capture with normals (closed when `taken` ends) and its valid points
    as an Open3D cloud of their own (a copy: no alias outlives the frame)."""
    camera = taken.enter_context(library.camera(device))
    frame = taken.enter_context(camera.capture(tarn.X1Settings(calc_normal=True)))
    return frame, frame.to_open3d(valid_only=True)


def rigid(rotation, translation):
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = rotation, translation
    return matrix


def turn_degrees(rotation):
    return float(np.degrees(np.arccos(np.clip((np.trace(rotation) - 1) / 2, -1, 1))))


def main(output):
    with tarn.Library() as library, contextlib.ExitStack() as taken:
        found = devices(library, needed=2)[:2]
        (frame1, first), (frame2, second) = [captured(library, device, taken) for device in found]
        used, rotation, translation = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
            frame1.point_map.raw, frame1.camera_image("left").raw, frame2.point_map.raw,
            frame2.camera_image("left").raw, PyTarn.CodedCircleMarkerType())
        tarn.check_result(used, "GetTwoCameraTransformByCodedCircleMarker")
    serials = [device.serial for device in found]

    markers = rigid(rotation, translation)
    result = o3d.t.pipelines.registration.icp(
        first.voxel_down_sample(VOXEL_MM), second, MAX_PAIR_DISTANCE_MM, o3d.core.Tensor(markers),
        o3d.t.pipelines.registration.TransformationEstimationPointToPlane(),
        o3d.t.pipelines.registration.ICPConvergenceCriteria(relative_fitness=1e-9, relative_rmse=1e-9,
                                                             max_iteration=50))
    refined = result.transformation.numpy()
    moved_degrees = turn_degrees(refined[:3, :3] @ markers[:3, :3].T)
    moved_mm = float(np.linalg.norm(refined[:3, 3] - markers[:3, 3]))

    print("from %s to %s: %d markers, then ICP on %d and %d points" % (
        serials[0], serials[1], used, len(first.point.positions), len(second.point.positions)))
    print("ICP fitness %.4f, inlier RMSE %.4f mm; it moved the marker transform by %.5f degrees and %.4f mm" % (
        result.fitness, result.inlier_rmse, moved_degrees, moved_mm))
    path = os.path.join(output, "icp.json")
    with open(path, "w") as file:
        json.dump({"first": serials[0], "second": serials[1], "markers_used": used, "fitness": result.fitness,
                   "inlier_rmse_mm": result.inlier_rmse, "moved_degrees": moved_degrees, "moved_mm": moved_mm,
                   "marker_transform": markers.tolist(), "icp_transform": refined.tolist()}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    run(main)
