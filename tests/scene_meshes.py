"""Small meshes and scene files for the scene tests, made with the project's
own mesh script (scripts/make_part_meshes.py)."""
import importlib.util
import json
import pathlib

import numpy as np

_SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "make_part_meshes.py"
_spec = importlib.util.spec_from_file_location("make_part_meshes", str(_SCRIPT))
meshes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(meshes)


def pose(x=0.0, y=0.0, z=0.0, turn_y_degrees=0.0):
    """A 4 x 4 rigid transform: a turn about y, then a move."""
    a = np.radians(turn_y_degrees)
    matrix = np.eye(4)
    matrix[:3, :3] = [[np.cos(a), 0, np.sin(a)], [0, 1, 0], [-np.sin(a), 0, np.cos(a)]]
    matrix[:3, 3] = (x, y, z)
    return matrix


def box(folder, name, size, cells=1000.0):
    """A closed box centred on its frame, `size` (x, y, z) mm, as binary STL."""
    half = np.asarray(size, float) / 2
    path = pathlib.Path(folder) / name
    meshes.write_stl(str(path), meshes.box_faces(-half, half, cells), name)
    return path


def groove(folder, name, half_width=60.0, depth=60.0, length=120.0):
    """A V-shaped trough open towards -z (the cameras): two walls meeting in a
    crease along y at z = 0, as binary STL (the tracer sees both sides of a
    triangle, so the winding does not matter)."""
    along = np.array([0.0, length, 0.0])
    triangles = []
    for side in (-1.0, 1.0):
        triangles += meshes.grid(-along / 2, (side * half_width, 0.0, -depth), along, 1, 1)
    path = pathlib.Path(folder) / name
    meshes.write_stl(str(path), triangles, name)
    return path


def scene_file(folder, objects, builtin_cell=False, name="scene.json"):
    """A scene file of (id, mesh, pose, extra keys) objects."""
    entries = [dict({"id": id, "mesh": str(mesh), "pose": np.asarray(matrix).ravel().tolist()}, **extra)
               for id, mesh, matrix, extra in objects]
    path = pathlib.Path(folder) / name
    path.write_text(json.dumps({"builtin_cell": builtin_cell, "objects": entries}))
    return path
