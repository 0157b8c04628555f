"""Bin picking on a digital twin of the cell: a bin with a pile of parts, one
capture, each part's pose estimated from the points and scored against the
simulator's ground truth.

The scene is built in the first device's cell through tarn.sim (the
simulated library's controls; a real library has none): the built-in cell
hidden, the project's bin (examples/meshes/bin.stl) BIN_DISTANCE_MM in front
of the device, and --parts parts (examples/meshes/part.stl, made by
scripts/make_part_meshes.py) dropped one after another in random turns
until each rests on the floor or the pile without touching the walls or
another part. After one capture the parts are found in the points alone:
the points inside the bin, thinned on a voxel grid, matched to the part's
model by Open3D's FPFH features and RANSAC, refined by point-to-plane ICP,
one part at a time (the points a found part explains are then set aside).
Each estimate is scored against the true poses (tarn.sim.ground_truth): its
ADD error (the mean distance between the part's model points under the
estimated and the true pose) and success (ADD under SUCCESS_SHARE of the
part's diameter). Writes bin_picking.json (each part's visible pixels, ADD
and success; the success rate over all parts and over the parts mostly in
view), image.png (the camera's image) and ids.png (the truth's object ids,
a colour a part) to the directory given (default out/).

Needs: open3d-cpu (pip install open3d-cpu==0.18.0), besides PyTarn, numpy
and the tarn package.

    python examples/bin_picking.py [--parts N] [--seed S] [output-directory]
"""
import argparse
import json
import os
import sys
import time
from typing import Any, List, Tuple

import numpy as np

import tarn
from _common import devices, needs_packages

with needs_packages("open3d-cpu"):
    import open3d as o3d

import tarn.sim

MESHES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "meshes")
BIN_ID, FIRST_PART_ID = 1, 100
BIN_DISTANCE_MM = 700.0   # the bin's floor, from the device along its axis
BIN_INNER = (288.0, 208.0)  # the bin's inside, x and y (scripts/make_part_meshes.py)
PART_BOX = (60.0, 40.0, 36.0)  # the part's bounding box, centred on its frame
VOXEL_MM = 2.0
SUCCESS_SHARE = 0.1  # of the part's diameter: the usual ADD threshold
MOSTLY_IN_VIEW = 0.5  # of the best-seen part's pixels


def rotation_matrix(quaternion):
    w, x, y, z = quaternion / np.linalg.norm(quaternion)
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def boxes_overlap(a, b):
    """Whether two boxes (rotation, centre, half sizes) overlap: no
    separating axis among their faces' normals and their edges' crosses."""
    (ra, ca, ha), (rb, cb, hb) = a, b
    axes = list(ra.T) + list(rb.T) + [np.cross(u, v) for u in ra.T for v in rb.T]
    gap = cb - ca
    for axis in axes:
        length = np.linalg.norm(axis)
        if length < 1e-9:
            continue
        axis = axis / length
        reach = np.abs(ra.T @ axis) @ ha + np.abs(rb.T @ axis) @ hb
        if abs(gap @ axis) > reach:
            return False
    return True


def drop_parts(count, rng):
    """Poses (part to bin, the bin's floor top at z = 0, up is -z) of
    `count` parts dropped one by one at random places and turns: each comes
    down until it would touch the floor or a part below it."""
    half = np.array(PART_BOX) / 2
    placed: List[Tuple[Any, Any, Any]] = []  # rotation, centre, half sizes
    for _ in range(count):
        rotation = rotation_matrix(rng.normal(size=4))
        # Half the box's extent along each bin axis, turned as it is.
        extent = np.abs(rotation) @ half
        room = np.array(BIN_INNER) / 2 - extent[:2] - 1.0
        centre = np.append(rng.uniform(-room, room), -extent[2])  # resting on the floor
        box = (rotation, centre, half)
        while any(boxes_overlap(box, other) for other in placed):
            centre = centre + (0.0, 0.0, -2.0)
            box = (rotation, centre, half)
        placed.append(box)
    poses = []
    for rotation, centre, _ in placed:
        pose = np.eye(4)
        pose[:3, :3], pose[:3, 3] = rotation, centre
        poses.append(pose)
    return poses


def build_scene(serial, parts, seed):
    """The bin and the pile in the device's cell; returns the bin's pose
    (bin to cell) and each part's id."""
    for known in tarn.sim.object_ids(serial):
        tarn.sim.remove_object(serial, known)
    tarn.sim.set_builtin_cell(serial, False)
    cell_from_bin = tarn.sim.device_pose(serial) @ translation((0.0, 0.0, BIN_DISTANCE_MM))
    tarn.sim.add_object(serial, BIN_ID, os.path.join(MESHES, "bin.stl"), cell_from_bin,
                        material={"albedo": [0.55, 0.6, 0.62]})
    ids = []
    for index, bin_from_part in enumerate(drop_parts(parts, np.random.default_rng(seed))):
        ids.append(FIRST_PART_ID + index)
        tarn.sim.add_object(serial, ids[-1], os.path.join(MESHES, "part.stl"), cell_from_bin @ bin_from_part,
                            material={"albedo": 0.7, "specular": 0.3, "shininess": 60})
    return cell_from_bin, ids


def translation(offset):
    matrix = np.eye(4)
    matrix[:3, 3] = offset
    return matrix


def cloud(points):
    result = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(points))
    result.estimate_normals(o3d.geometry.KDTreeSearchParamHybrid(radius=3 * VOXEL_MM, max_nn=30))
    result.orient_normals_towards_camera_location(np.zeros(3))
    return result


def features(points):
    return o3d.pipelines.registration.compute_fpfh_feature(
        points, o3d.geometry.KDTreeSearchParamHybrid(radius=5 * VOXEL_MM, max_nn=100))


def part_model():
    """The part's surface as points with normals, and its diameter."""
    mesh = o3d.io.read_triangle_mesh(os.path.join(MESHES, "part.stl"))
    mesh.compute_triangle_normals()
    model = mesh.sample_points_uniformly(number_of_points=6000, use_triangle_normal=True).voxel_down_sample(VOXEL_MM)
    return model, float(np.linalg.norm(PART_BOX))


def scene_points(points, device_from_bin):
    """The points inside the bin above its floor, in the camera's frame."""
    flat = points.reshape(-1, 3)
    flat = flat[flat[:, 2] > 0]
    in_bin = (flat - device_from_bin[:3, 3]) @ device_from_bin[:3, :3]
    inside = ((np.abs(in_bin[:, 0]) < BIN_INNER[0] / 2 - 2) & (np.abs(in_bin[:, 1]) < BIN_INNER[1] / 2 - 2) &
              (in_bin[:, 2] < -1.5))
    return cloud(flat[inside]).voxel_down_sample(VOXEL_MM)


def match_part(model, model_features, cluster, tries):
    """The part's pose (part to camera) in a cluster of points: the model's
    features matched to the cluster's by RANSAC, refined by point-to-plane
    ICP from coarse to fine; the best of a few tries by how much of the
    cluster it explains and how much of the model lies on the cluster.
    Returns the pose and its score (0..1)."""
    registration = o3d.pipelines.registration
    cluster_features = features(cluster)
    best, best_score = None, -1.0
    for _ in range(tries):
        match = registration.registration_ransac_based_on_feature_matching(
            model, cluster, model_features, cluster_features, True, 1.5 * VOXEL_MM,
            registration.TransformationEstimationPointToPoint(False), 3,
            [registration.CorrespondenceCheckerBasedOnEdgeLength(0.9),
             registration.CorrespondenceCheckerBasedOnDistance(1.5 * VOXEL_MM)],
            registration.RANSACConvergenceCriteria(50000, 0.999))
        pose = match.transformation
        for distance in (3 * VOXEL_MM, VOXEL_MM):
            refined = registration.registration_icp(model, cluster, distance, pose,
                                                    registration.TransformationEstimationPointToPlane(),
                                                    registration.ICPConvergenceCriteria(max_iteration=20))
            pose = refined.transformation
        explained = explained_share(cluster, model, pose)
        if explained * refined.fitness > best_score:
            best, best_score = pose, explained * refined.fitness
        if explained > 0.95:
            break
    return best, best_score


def explained_share(points, model, pose):
    """The share of `points` within 1.5 voxels of the model at `pose`."""
    posed = o3d.geometry.PointCloud(model).transform(pose)
    return float((np.asarray(points.compute_point_cloud_distance(posed)) < 1.5 * VOXEL_MM).mean())


def estimate_poses(scene, model):
    """Part poses (part to camera) found in the scene's points: the points
    split into clusters of touching points, a part sought in each."""
    model_features = features(model)
    labels = np.asarray(scene.cluster_dbscan(eps=2.5 * VOXEL_MM, min_points=5))
    found = []
    for label in range(labels.max() + 1):
        cluster = scene.select_by_index(np.nonzero(labels == label)[0])
        if len(cluster.points) < len(model.points) // 10:
            continue  # too little of a part to tell its pose
        pose, score = match_part(model, model_features, cluster, tries=2)
        # A part shows less than half its surface, and its points lie on
        # the model: a score under a tenth is no part.
        if score >= 0.1:
            found.append(pose)
    return found


def add_error(estimate, truth, model_points):
    """The mean distance between the model's points under two poses."""
    a = model_points @ estimate[:3, :3].T + estimate[:3, 3]
    b = model_points @ truth[:3, :3].T + truth[:3, 3]
    return float(np.linalg.norm(a - b, axis=1).mean())


def id_picture(ids):
    """The id map in colours: black where no part, grey for the bin."""
    palette = np.random.default_rng(1).integers(60, 256, size=(ids.max() + 1, 3), dtype=np.uint8)
    palette[0] = 0
    palette[BIN_ID] = 90
    return palette[ids]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--parts", type=int, default=6, help="parts in the pile (default 6)")
    parser.add_argument("--seed", type=int, default=7, help="the pile's random seed (default 7)")
    parser.add_argument("output", nargs="?", default="out")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    o3d.utility.random.seed(args.seed)
    if not tarn.sim.is_simulated():
        sys.exit("this example builds its scene through the simulated library's controls (tarn.sim); "
                 "with a real camera, put the bin and parts in front of it and remove build_scene()")
    model, diameter = part_model()
    model_points = np.asarray(model.points)
    with tarn.Library() as library:
        serial = devices(library)[0].serial
        cell_from_bin, ids = build_scene(serial, args.parts, args.seed)
        with library.camera(serial, mode="x1") as camera:
            with camera.capture() as frame:
                capture_s = frame.info.duration
                truth = tarn.sim.ground_truth(camera)
                frame.save(os.path.join(args.output, "image.png"))
                points = np.array(frame.points)  # a copy: the frame's map goes with the block
        device_from_bin = np.linalg.inv(tarn.sim.device_pose(serial)) @ cell_from_bin
        o3d.io.write_image(os.path.join(args.output, "ids.png"), o3d.geometry.Image(id_picture(truth.ids)))
    started = time.perf_counter()
    estimates = estimate_poses(scene_points(points, device_from_bin), model)
    estimate_s = time.perf_counter() - started

    pixels = {part: int((truth.ids == part).sum()) for part in ids}
    most = max(pixels.values())
    parts = []
    for part in ids:
        errors = [add_error(estimate, truth.poses[part], model_points) for estimate in estimates]
        add = min(errors) if errors else None
        parts.append({"id": part, "visible_pixels": pixels[part], "mostly_in_view": pixels[part] >= MOSTLY_IN_VIEW * most,
                      "add_mm": add, "success": add is not None and add < SUCCESS_SHARE * diameter})
    in_view = [part for part in parts if part["mostly_in_view"]]
    result = {"device": serial, "parts": parts, "estimates": len(estimates), "diameter_mm": diameter,
              "success_threshold_mm": SUCCESS_SHARE * diameter,
              "success_rate": sum(part["success"] for part in parts) / len(parts),
              "success_rate_in_view": sum(part["success"] for part in in_view) / len(in_view),
              "mean_add_mm_of_successes": float(np.mean([part["add_mm"] for part in parts if part["success"]] or [0])),
              "capture_s": capture_s, "estimation_s": estimate_s}
    with open(os.path.join(args.output, "bin_picking.json"), "w") as out:
        json.dump(result, out, indent=1)
    print("%d parts: %d found, success %.0f %% (%.0f %% of those mostly in view), mean ADD %.2f mm of the "
          "successes; capture %.2f s, estimation %.1f s" % (
              len(parts), len(estimates), 100 * result["success_rate"], 100 * result["success_rate_in_view"],
              result["mean_add_mm_of_successes"], capture_s, estimate_s))


if __name__ == "__main__":
    try:
        main()
    except tarn.TarnError as error:
        sys.exit(str(error))
