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

Needs: open3d-cpu (pip install open3d-cpu==0.18.0), besides PyTarn and numpy.

    python examples/open3d_icp.py [output-directory]
"""
import contextlib
import json
import os

import numpy as np

import PyTarn
from _common import (captured_image, captured_point_map, check, devices_with_info, fail, library, needs_packages,
                     open_camera, output_directory)
from open3d_point_cloud import shared_cloud, valid_cells

with needs_packages("open3d-cpu"):
    import open3d as o3d

MAX_PAIR_DISTANCE_MM = 2.0  # the marker transform is far closer than this; further pairs are not the same surface
VOXEL_MM = 2.0  # the first cloud thinned to one point a voxel: fewer pairs to search, the same surfaces


def captured_cloud(camera, taken):
    """A capture with normals: its point map and image (destroyed when `taken`
    ends) and its valid points as an Open3D cloud of their own."""
    opts = PyTarn.X1_CaptureOptions()
    opts.calc_normal = True
    check(camera.Capture(opts), "Capture")
    point_map = taken.enter_context(captured_point_map(camera))
    image = taken.enter_context(captured_image(camera))
    return point_map, image, valid_cells(shared_cloud(point_map, image))  # a copy: no alias outlives the map


def rigid(rotation, translation):
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = rotation, translation
    return matrix


def turn_degrees(rotation):
    return float(np.degrees(np.arccos(np.clip((np.trace(rotation) - 1) / 2, -1, 1))))


def main(output):
    with library(), contextlib.ExitStack() as taken:
        found = devices_with_info(needed=2)[:2]
        captures = [captured_cloud(taken.enter_context(open_camera(PyTarn.X1, device)), taken) for device, _ in found]
        (map1, image1, first), (map2, image2, second) = captures
        used, rotation, translation = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
            map1, image1, map2, image2, PyTarn.CodedCircleMarkerType())
        if used < 0:
            fail("GetTwoCameraTransformByCodedCircleMarker")
    serials = [info.sn for _, info in found]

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
    main(output_directory())
