"""User scenes: ray casting against Open3D's RaycastingScene, a capture of a
bin of parts against one of the built-in cell, the first capture (which
builds the meshes' structures) against a later one, the memory of many
copies of one mesh, and the figures of the hand-eye and bin-picking examples
against the simulator's truth.

Times are taken side by side: the two cases of a figure alternate, several
rounds, and each reports its best round, the spread of its rounds and its
processor time."""
import contextlib
import importlib.util
import json
import os
import pathlib
import sys
import tempfile
import time

import numpy as np

import PyTarn
import tarn.sim

from .common import environment, interleaved, megabytes, report, timing

ROOT = pathlib.Path(__file__).resolve().parent.parent
PART_TRIANGLES = 20000
PARTS = 30
SERIAL = "BENCH-SCENE"
CELL_SERIAL = "BENCH-CELL"  # the built-in cell beside it


def mesh_script():
    spec = importlib.util.spec_from_file_location("make_part_meshes", str(ROOT / "scripts" / "make_part_meshes.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def part_mesh(folder):
    """The bracket of about PART_TRIANGLES triangles, and the bin."""
    script = mesh_script()
    triangles = script.part_triangles(PART_TRIANGLES)
    script.write_stl(str(folder / "part.stl"), triangles, "bench part")
    script.write_stl(str(folder / "bin.stl"), script.open_bin(), "bench bin")
    return triangles


def mesh_arrays(triangles, what):
    """The bench module and the mesh as its arrays (corners, triangles'
    indices); None when the module is missing (not built with the bench)."""
    try:
        import tarn_bench_meshes
    except ImportError as missing:
        print("\n%s: skipped (%s)" % (what, missing))
        return None
    corners = np.asarray(triangles, np.float32).reshape(-1, 3)
    return tarn_bench_meshes, corners, np.arange(len(corners), dtype=np.uint32).reshape(-1, 3)


def ray_casting(triangles):
    """The same mesh and rays through the library's tracer and Open3D's."""
    import open3d as o3d
    arrays = mesh_arrays(triangles, "Ray casting")
    if not arrays:
        return
    tarn_bench_meshes, corners, indices = arrays
    caster = tarn_bench_meshes.Caster(corners, indices)
    scene = o3d.t.geometry.RaycastingScene()
    scene.add_triangles(o3d.core.Tensor(corners), o3d.core.Tensor(indices))
    # A 640 x 512 camera 150 mm from the part, looking at it: a third of
    # the rays meet it.
    rows, columns = np.mgrid[0:512, 0:640]
    directions = np.stack([(columns - 319.5) / 1000.0, (rows - 255.5) / 1000.0, np.ones(rows.shape)], axis=-1)
    rays = np.concatenate([np.broadcast_to([0.0, 0.0, -150.0], directions.shape), directions], axis=-1).reshape(-1, 6)
    rays32 = o3d.core.Tensor(rays.astype(np.float32))
    ours, theirs = caster.cast(rays)[0], scene.cast_rays(rays32)["t_hit"].numpy()
    hit = np.isfinite(theirs)
    agree = np.isfinite(ours) == hit
    print("\nRay casting %d rays at a %d-triangle part: %.1f%% hit, %.3f%% disagree on hit or miss (edges), "
          "t within %.2g mm" % (len(rays), len(indices), 100 * hit.mean(), 100 * (1 - agree.mean()),
                               np.abs(ours[hit & agree] - theirs[hit & agree]).max()))
    ours, theirs = interleaved([lambda: caster.cast(rays), lambda: scene.cast_rays(rays32)], repeat=9, number=1)
    report([("327,680 rays, 2 threads", ours, theirs, 1.2)],
           "Ray casting, t and normal of each ray (yardstick: Open3D's RaycastingScene.cast_rays)")


def memory_of_copies(triangles):
    """What the tracer holds for 1 and for 30 copies of one mesh."""
    arrays = mesh_arrays(triangles, "Memory of copies")
    if not arrays:
        return
    tarn_bench_meshes, corners, indices = arrays
    before = tarn_bench_meshes.tracer_bytes()
    one = tarn_bench_meshes.Caster(corners, indices, 1)
    with_one = tarn_bench_meshes.tracer_bytes() - before
    del one
    before = tarn_bench_meshes.tracer_bytes()
    thirty = tarn_bench_meshes.Caster(corners, indices, PARTS)
    with_thirty = tarn_bench_meshes.tracer_bytes() - before
    del thirty
    print("\nMemory of copies of one %d-triangle mesh (the tracer's own count; the mesh's vertices and indices, "
          "%s, are held once too)" % (len(indices), megabytes(corners.nbytes + indices.nbytes)))
    print("  1 copy: %s; %d copies: %s; each copy beyond the first: %d bytes (its pose and top-level node)" % (
        megabytes(with_one), PARTS, megabytes(with_thirty), (with_thirty - with_one) / (PARTS - 1)))


@contextlib.contextmanager
def devices(folder, serials, width=1280, height=1024):
    """An open X1 camera of each serial, virtual devices of that size."""
    path = folder / "devices.json"
    path.write_text(json.dumps({"devices": [{"serial": serial, "width": width, "height": height}
                                            for serial in serials]}))
    with environment(TARN_SIM_DEVICES=str(path)):
        PyTarn.SystemShutdown()
        if not PyTarn.SystemInit():
            raise SystemExit("cannot start the library: " + PyTarn.GetLastErrorMessage())
        cameras = [PyTarn.X1.Create(PyTarn.SystemFindDevice(serial)) for serial in serials]
        try:
            for camera in cameras:
                camera.Open()
            yield cameras
        finally:
            for camera in cameras:
                camera.Close()
                PyTarn.X1.Destroy(camera)
            PyTarn.SystemShutdown()


def captures(folder):
    """A bin of 30 parts against the built-in cell, each capture tracing
    anew (a part, or the device, nudged before it), 1280 x 1024, on two
    devices so that the two alternate round by round; and the first capture
    of the bin (the meshes' structures built) against a later."""
    sys.path.insert(0, str(ROOT / "examples"))
    import bin_picking
    nudges = iter(range(10**6))

    def capture(camera):
        if not camera.Capture():
            raise SystemExit("capture failed: " + PyTarn.GetLastErrorMessage())

    with devices(folder, [SERIAL, CELL_SERIAL]) as (bin_camera, cell_camera):
        bin_picking.MESHES = str(folder)
        first_walls, first_cpus = [], []
        for _ in range(3):
            tarn.sim.set_builtin_cell(SERIAL, True)
            for known in tarn.sim.object_ids(SERIAL):
                tarn.sim.remove_object(SERIAL, known)
            capture(bin_camera)
            bin_picking.build_scene(SERIAL, PARTS, 5)
            start, start_cpu = time.perf_counter(), time.process_time()
            capture(bin_camera)
            first_walls.append(time.perf_counter() - start)
            first_cpus.append(time.process_time() - start_cpu)
        part = 100 + PARTS - 1
        pose = tarn.sim.object_pose(SERIAL, part)

        def bin_of_parts():
            tarn.sim.set_object_pose(SERIAL, part, pose @ pose_x(0.01 * (next(nudges) % 2)))
            capture(bin_camera)

        def cell():
            tarn.sim.set_device_pose(CELL_SERIAL, pose_x(1e-3 * (next(nudges) % 2)))
            capture(cell_camera)

        bin_times, cell_times = interleaved([bin_of_parts, cell], repeat=5, number=1)
    report([("bin of parts (yardstick: built-in cell)", bin_times, cell_times, 1.5),
            ("first capture of the bin (yardstick: later)", timing(first_walls, first_cpus), bin_times, 3.0)],
           "Captures of user scenes, 1280 x 1024, full physical model, each traced anew "
           "(%d parts of %d triangles in a bin)" % (PARTS, PART_TRIANGLES))


def pose_x(millimetres):
    matrix = np.eye(4)
    matrix[0, 3] = millimetres
    return matrix


def example_figures(folder):
    """The hand-eye and bin-picking examples on the default 1280 x 1024 device."""
    sys.path.insert(0, str(ROOT / "tests"))
    from example_scripts import run_example_in_process
    print("\nHand-eye calibration (examples/hand_eye.py, 12 views, eye in hand, the device 700 to 900 mm from "
          "the board; goal with the full model: 0.1 deg and 0.5 mm). The board's pose from the image (PnP), AX = XB "
          "refined by the reprojection error; beside it, without the refinement, and from the point map")
    for noise in ("0", "1"):
        out = folder / ("hand_eye_noise_" + noise)
        with environment(TARN_SIM_NOISE=noise, TARN_SIM_DEVICES=""), contextlib.redirect_stdout(open(os.devnull, "w")):
            run_example_in_process("hand_eye.py", out)
        result = json.loads((out / "hand_eye.json").read_text())
        met = result["rotation_error_deg"] <= 0.1 and result["translation_error_mm"] <= 0.5
        compared = "; ".join("%s %.4f deg, %.3f mm" % (name, errors["rotation_error_deg"], errors["translation_error_mm"])
                             for name, errors in result["compared"].items())
        print("  %-30s %.4f deg, %.3f mm %-6s (%s)" % (
            "TARN_SIM_NOISE=" + noise + (" (full model)" if noise == "1" else ""), result["rotation_error_deg"],
            result["translation_error_mm"], ("ok" if met else "MISSED") if noise == "1" else "", compared))
    print("\nBin picking (examples/bin_picking.py, 6 parts, full model; success: ADD under 10% of the part's "
          "diameter)")
    rates, adds = [], []
    for seed in (7, 8, 9):
        out = folder / ("bin_picking_%d" % seed)
        with environment(TARN_SIM_DEVICES=""), contextlib.redirect_stdout(open(os.devnull, "w")):
            run_example_in_process("bin_picking.py", "--seed", seed, out)
        result = json.loads((out / "bin_picking.json").read_text())
        rates.append(result["success_rate"])
        adds.append(result["mean_add_mm_of_successes"])
        print("  seed %d: success %.0f%% (%.0f%% of the parts mostly in view), mean ADD of the successes %.2f mm, "
              "estimation %.1f s" % (seed, 100 * result["success_rate"], 100 * result["success_rate_in_view"],
                                     result["mean_add_mm_of_successes"], result["estimation_s"]))
    print("  all piles: success %.0f%%, mean ADD of the successes %.2f mm" % (100 * np.mean(rates), np.mean(adds)))


def run(only=None):
    with tempfile.TemporaryDirectory() as directory:
        folder = pathlib.Path(directory)
        if only == "examples":
            example_figures(folder)
            return
        triangles = part_mesh(folder)
        ray_casting(triangles)
        if only == "rays":
            return
        memory_of_copies(triangles)
        captures(folder)
        example_figures(folder)


if __name__ == "__main__":
    run(*sys.argv[1:])
