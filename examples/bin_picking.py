"""Bin picking on a digital twin of the cell: a bin with a pile of parts, one
capture, each part's pose estimated from the points and scored against the
simulator's ground truth.

The scene is built in the first device's cell through tarn.sim (the
simulated library's controls; a real library has none): the built-in cell
hidden, the project's bin (examples/meshes/bin.stl) BIN_DISTANCE_MM in front
of the device, and --parts parts (examples/meshes/part.stl, made by
scripts/make_part_meshes.py) dropped one after another in random turns
until each rests on the floor or the pile without touching the walls or
another part. After one HDR capture (shiny faces turned to the projector
saturate at one exposure) the parts are found in the points alone: the
points inside the bin, thinned on a voxel grid and split into clusters of
touching points; in each cluster one part at a time (the points a found part
explains are then set aside), from hypotheses of Open3D's FPFH features and
RANSAC and of the part's flat faces laid on the largest faces the cluster
shows, each refined by point-to-plane ICP of the points onto the model and
checked against the measured depth (a pose that puts the part in front of
what the camera saw is wrong).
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
import contextlib
import ctypes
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
FINE_STARTS = 8  # of the coarse ICP's best, refined further
MOST_IN_FRONT = 0.1  # of a found part's points facing the camera, in front of the measured surface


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


@contextlib.contextmanager
def one_openmp_thread():
    """The registration runs hundreds of small ICPs: on one thread each
    takes a few milliseconds, where Open3D's OpenMP team, on a machine whose
    cores are busy, waits for its members up to twenty times as long. On
    Linux Open3D uses the system's GNU OpenMP, whose setting for this thread
    is changed inside the block and put back after it; elsewhere, set
    OMP_NUM_THREADS=1 before starting."""
    try:
        openmp = ctypes.CDLL("libgomp.so.1")
        before = openmp.omp_get_max_threads()
    except (OSError, AttributeError):
        yield
        return
    openmp.omp_set_num_threads(1)
    try:
        yield
    finally:
        openmp.omp_set_num_threads(before)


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


class PartModel:
    """The part as the pose estimation uses it: its surface as points with
    normals (`cloud`, and thinned, `coarse`), their FPFH features, its flat
    faces (model_faces) and its diameter."""

    def __init__(self, path):
        mesh = o3d.io.read_triangle_mesh(path)
        mesh.compute_triangle_normals()
        surface = mesh.sample_points_uniformly(number_of_points=6000, use_triangle_normal=True)
        self.cloud = surface.voxel_down_sample(VOXEL_MM)
        self.coarse = surface.voxel_down_sample(2 * VOXEL_MM)
        self.features = features(self.cloud)
        self.faces = model_faces(mesh)
        self.diameter = float(np.linalg.norm(PART_BOX))


def scene_points(points, device_from_bin):
    """The points inside the bin above its floor, in the camera's frame."""
    flat = points.reshape(-1, 3)
    flat = flat[flat[:, 2] > 0]
    in_bin = (flat - device_from_bin[:3, 3]) @ device_from_bin[:3, :3]
    inside = ((np.abs(in_bin[:, 0]) < BIN_INNER[0] / 2 - 2) & (np.abs(in_bin[:, 1]) < BIN_INNER[1] / 2 - 2) &
              (in_bin[:, 2] < -1.5))
    return cloud(flat[inside]).voxel_down_sample(VOXEL_MM)


def about(axis, degrees):
    """The 3 x 3 rotation by `degrees` about a unit axis."""
    x, y, z = axis
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    angle = np.radians(degrees)
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def onto(a, b):
    """A rotation taking the unit vector a onto the unit vector b."""
    axis = np.cross(a, b)
    if np.linalg.norm(axis) < 1e-9:  # parallel or opposite
        if a @ b > 0:
            return np.eye(3)
        axis = np.cross(a, (1.0, 0.0, 0.0) if abs(a[0]) < 0.9 else (0.0, 1.0, 0.0))
    axis = axis / np.linalg.norm(axis)
    return about(axis, np.degrees(np.arccos(np.clip(a @ b, -1.0, 1.0))))


def model_faces(mesh, least_mm2=300.0):
    """The part's flat faces of at least `least_mm2`: (outward normal,
    centroid), from the mesh's triangles grouped by plane."""
    corners = np.asarray(mesh.vertices)[np.asarray(mesh.triangles)]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    areas = np.linalg.norm(normals, axis=1) / 2
    keep = areas > 1e-9
    corners, normals, areas = corners[keep], normals[keep] / (2 * areas[keep, None]), areas[keep]
    centres = corners.mean(axis=1)
    planes = np.round(np.concatenate([normals, (normals * centres).sum(axis=1, keepdims=True) / 10], axis=1), 2)
    faces = []
    for plane in np.unique(planes, axis=0):
        members = (planes == plane).all(axis=1)
        area = areas[members].sum()
        if area >= least_mm2:
            faces.append((normals[members][0], (centres[members] * areas[members, None]).sum(axis=0) / area))
    return faces


def seen_faces(cluster, count=2):
    """The largest flat faces a cluster shows, at most `count`: (normal
    towards the camera, centre). A plane's points are taken within half a
    voxel and only their largest connected piece, so the faces of two
    touching parts that lie nearly level stay apart."""
    faces = []
    rest = cluster
    for _ in range(count):
        if len(rest.points) < 10:
            break
        plane, inliers = rest.segment_plane(distance_threshold=VOXEL_MM / 2, ransac_n=3, num_iterations=200)
        face = rest.select_by_index(inliers)
        rest = rest.select_by_index(inliers, invert=True)
        pieces = np.asarray(face.cluster_dbscan(eps=2 * VOXEL_MM, min_points=3))
        if pieces.max() >= 0:
            face = face.select_by_index(np.nonzero(pieces == np.bincount(pieces[pieces >= 0]).argmax())[0])
        centre = np.asarray(face.points).mean(axis=0)
        normal = np.asarray(plane[:3]) / np.linalg.norm(plane[:3])
        faces.append((-normal if normal @ centre > 0 else normal, centre))
    return faces


def face_starts(cluster, faces):
    """Starting poses (part to camera): each of the part's faces laid on
    each large face the cluster shows, turned to face the camera, its
    centroid on the seen face's, in 30-degree turns about the normal."""
    starts = []
    for normal, centre in seen_faces(cluster):
        for outward, centroid in faces:
            facing = onto(outward, normal)
            for degrees in range(0, 360, 30):
                start = np.eye(4)
                start[:3, :3] = about(normal, degrees) @ facing
                start[:3, 3] = centre - start[:3, :3] @ centroid
                starts.append(start)
    return starts


class DepthCheck:
    """Render-and-compare with the measured depth: a part where the camera
    saw something farther away (the floor, another part's far side) is a
    part the camera would have seen in front of it, so the pose is wrong.
    Points go to pixels through the pinhole alone: the lens's distortion
    moves them by under a pixel in the bin, far inside the margin."""

    def __init__(self, points, intrinsics):
        self.depth = points[..., 2]
        self.intrinsics = intrinsics

    def violations(self, model, pose, margin_mm=3 * VOXEL_MM):
        """The share of the model's points turned towards the camera that
        lie in front of the measured surface by more than the margin."""
        posed = np.asarray(model.points) @ pose[:3, :3].T + pose[:3, 3]
        facing = np.einsum("ij,ij->i", np.asarray(model.normals) @ pose[:3, :3].T, posed) < 0
        posed = posed[facing & (posed[:, 2] > 1.0)]
        pixels = posed @ self.intrinsics.T
        columns = np.rint(pixels[:, 0] / pixels[:, 2]).astype(int)
        rows = np.rint(pixels[:, 1] / pixels[:, 2]).astype(int)
        height, width = self.depth.shape
        inside = (rows >= 0) & (rows < height) & (columns >= 0) & (columns < width)
        seen = np.zeros(len(posed))
        seen[inside] = self.depth[rows[inside], columns[inside]]
        judged = seen > 0  # no point (a shadow, a gap): no verdict
        if not judged.any():
            return 1.0
        return float((posed[judged, 2] < seen[judged] - margin_mm).mean())


def match_part(part, cluster, depth_check):
    """The pose (part to camera) of a part in a cluster of points: hypotheses
    from the model's features matched to the cluster's (RANSAC) and from the
    cluster's largest faces (face_starts), each refined by point-to-plane ICP
    of the cluster onto the model (every measured point of the part lies on
    the model, half the model is out of sight, and points of a touching part
    fall beyond the correspondence distance), coarse to fine; of those that
    put no more than MOST_IN_FRONT of the part in front of what the camera
    saw, the one explaining the largest share of the cluster. Returns the
    pose (None when no hypothesis passes) and that share."""
    registration = o3d.pipelines.registration
    match = registration.registration_ransac_based_on_feature_matching(
        part.cloud, cluster, part.features, features(cluster), True, 1.5 * VOXEL_MM,
        registration.TransformationEstimationPointToPoint(False), 3,
        [registration.CorrespondenceCheckerBasedOnEdgeLength(0.9),
         registration.CorrespondenceCheckerBasedOnDistance(1.5 * VOXEL_MM)],
        registration.RANSACConvergenceCriteria(20000, 0.999))
    # Every start takes a coarse step on thinned points; the most promising
    # go on to the fine ones.
    coarse, few = [], cluster.voxel_down_sample(2 * VOXEL_MM)
    for start in [match.transformation] + face_starts(cluster, part.faces):
        refined = icp(few, part.coarse, 5 * VOXEL_MM, np.linalg.inv(start), iterations=8)
        pose = np.linalg.inv(refined.transformation)
        coarse.append((refined.fitness - depth_check.violations(part.coarse, pose), refined.transformation))
    coarse.sort(key=lambda scored: -scored[0])
    best: Tuple[Any, float] = (None, 0.0)
    for _, to_model in coarse[:FINE_STARTS]:
        for distance in (2.5 * VOXEL_MM, VOXEL_MM):
            refined = icp(cluster, part.cloud, distance, to_model)
            to_model = refined.transformation
        pose = np.linalg.inv(to_model)
        if depth_check.violations(part.cloud, pose) <= MOST_IN_FRONT and refined.fitness > best[1]:
            best = (pose, refined.fitness)
    return best


def icp(source, target, distance, start, iterations=15):
    """Point-to-plane ICP of `source` onto `target` from `start`."""
    registration = o3d.pipelines.registration
    return registration.registration_icp(source, target, distance, start,
                                         registration.TransformationEstimationPointToPlane(),
                                         registration.ICPConvergenceCriteria(max_iteration=iterations))


def explained(points, model, pose):
    """Which of `points` lie within 1.5 voxels of the model at `pose`."""
    posed = o3d.geometry.PointCloud(model).transform(pose)
    return np.asarray(points.compute_point_cloud_distance(posed)) < 1.5 * VOXEL_MM


def estimate_poses(scene, part, depth_check):
    """Part poses (part to camera) found in the scene's points: the points
    split into clusters of touching points; in each, parts are sought one
    after another, the points a found part explains set aside, as long as
    enough of a part is left."""
    labels = np.asarray(scene.cluster_dbscan(eps=2.5 * VOXEL_MM, min_points=5))
    least = len(part.cloud.points) // 10  # too little of a part to tell its pose
    found = []
    for label in range(labels.max() + 1):
        cluster = scene.select_by_index(np.nonzero(labels == label)[0])
        while len(cluster.points) >= least:
            pose, share = match_part(part, cluster, depth_check)
            if share * len(cluster.points) < least:
                break
            found.append(pose)
            cluster = cluster.select_by_index(np.nonzero(~explained(cluster, part.cloud, pose))[0])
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
    o3d.utility.set_verbosity_level(o3d.utility.VerbosityLevel.Error)  # RANSAC's notes on thin clusters
    if not tarn.sim.is_simulated():
        sys.exit("this example builds its scene through the simulated library's controls (tarn.sim); "
                 "with a real camera, put the bin and parts in front of it and remove build_scene()")
    with tarn.Library() as library:
        serial = devices(library)[0].serial
        cell_from_bin, ids = build_scene(serial, args.parts, args.seed)
        with library.camera(serial, mode="x1") as camera:
            # Shiny parts facing the projector saturate at one exposure: HDR
            # keeps each pixel's best-measured one.
            with camera.capture(tarn.X1Settings.preset("hdr")) as frame:
                capture_s = frame.info.duration
                truth = tarn.sim.ground_truth(camera)
                frame.save(os.path.join(args.output, "image.png"))
                points = np.array(frame.points)  # a copy: the frame's map goes with the block
            intrinsics = np.array(camera.raw.GetIntrinsicParameters()[1]).reshape(3, 3)
        device_from_bin = np.linalg.inv(tarn.sim.device_pose(serial)) @ cell_from_bin
        o3d.io.write_image(os.path.join(args.output, "ids.png"), o3d.geometry.Image(id_picture(truth.ids)))
    with one_openmp_thread():
        model = PartModel(os.path.join(MESHES, "part.stl"))
        started = time.perf_counter()
        estimates = estimate_poses(scene_points(points, device_from_bin), model, DepthCheck(points, intrinsics))
        estimate_s = time.perf_counter() - started
    model_points, diameter = np.asarray(model.cloud.points), model.diameter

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
