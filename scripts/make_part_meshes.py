#!/usr/bin/env python3
"""Makes the project's own meshes, as binary STL files in millimetres:

    part.stl   an L-shaped bracket with a round boss: no rotation maps it
               onto itself, so its pose is well defined (for pose estimation)
    bin.stl    an open box to pile parts in, its floor's top at z = 0 and its
               opening towards -z (the cameras' side)

    scripts/make_part_meshes.py [--triangles N] [FOLDER]

FOLDER defaults to examples/meshes (the committed files, a few hundred
triangles). --triangles makes the part finer, about N triangles (its flat
faces split into a grid, its boss into more segments), with the same shape:
the benchmarks use 20,000. Needs numpy.
"""
import argparse
import math
import os
import struct

import numpy as np

# The bracket: a base plate and an upright at one end (an L in x-z, extruded
# along y), with a round boss on the plate, off its middle in y. Its frame
# (bracket() below): the bounding box's centre, z pointing from the plate's
# top into the plate, as a camera looking down its +z sees a part lying flat.
LENGTH, DEPTH, PLATE, UPRIGHT_X, UPRIGHT_Z = 60.0, 40.0, 10.0, 12.0, 36.0
BOSS_RADIUS, BOSS_HEIGHT, BOSS_X, BOSS_Y = 8.0, 10.0, -8.0, 8.0

BIN_OUTER = (300.0, 220.0, 110.0)  # x, y, height
BIN_WALL = 6.0


def grid(corner, edge_u, edge_v, nu, nv):
    """Triangles of the parallelogram corner + s·edge_u + t·edge_v split
    into nu x nv cells, wound so their normal is edge_u x edge_v."""
    corner, edge_u, edge_v = (np.asarray(v, float) for v in (corner, edge_u, edge_v))
    triangles = []
    for i in range(nu):
        for j in range(nv):
            p00 = corner + edge_u * (i / nu) + edge_v * (j / nv)
            p10 = corner + edge_u * ((i + 1) / nu) + edge_v * (j / nv)
            p01 = corner + edge_u * (i / nu) + edge_v * ((j + 1) / nv)
            p11 = corner + edge_u * ((i + 1) / nu) + edge_v * ((j + 1) / nv)
            triangles += [(p00, p10, p11), (p00, p11, p01)]
    return triangles


def box_faces(low, high, cells, skip=()):
    """The six faces of an axis-aligned box, outward, each split into cells
    of about `cells` mm; faces named in `skip` ("-z", "+x", ...) left out."""
    low, high = np.asarray(low, float), np.asarray(high, float)
    size = high - low
    triangles = []
    for axis in range(3):
        u, v = (axis + 1) % 3, (axis + 2) % 3
        for sign, name in ((-1, "-"), (1, "+")):
            if name + "xyz"[axis] in skip:
                continue
            corner = low.copy()
            if sign > 0:
                corner[axis] = high[axis]
            edge_u, edge_v = np.zeros(3), np.zeros(3)
            edge_u[u], edge_v[v] = size[u], size[v]
            if sign < 0:  # outward: swap the edges to flip the winding
                edge_u, edge_v = edge_v, edge_u
            counts = [max(1, int(math.ceil(np.linalg.norm(e) / cells))) for e in (edge_u, edge_v)]
            triangles += grid(corner, edge_u, edge_v, *counts)
    return triangles


def cylinder(centre, radius, height, segments, rings):
    """A cylinder standing on `centre` (its bottom), axis +z; its bottom
    stays open, as it stands on a face."""
    centre = np.asarray(centre, float)
    triangles = []
    angles = [2 * math.pi * k / segments for k in range(segments + 1)]
    for k in range(segments):
        a, b = angles[k], angles[k + 1]
        ra = np.array([math.cos(a), math.sin(a), 0.0]) * radius
        rb = np.array([math.cos(b), math.sin(b), 0.0]) * radius
        for j in range(rings):
            z0, z1 = height * j / rings, height * (j + 1) / rings
            p0, p1 = centre + ra + [0, 0, z0], centre + rb + [0, 0, z0]
            q0, q1 = centre + ra + [0, 0, z1], centre + rb + [0, 0, z1]
            triangles += [(p0, p1, q1), (p0, q1, q0)]
        top = centre + [0, 0, height]  # the cap, a fan
        triangles.append((top, centre + ra + [0, 0, height], centre + rb + [0, 0, height]))
    return triangles


def bracket(cells, segments, rings):
    """The part, centred on its bounding box."""
    half_x, half_y = LENGTH / 2, DEPTH / 2
    triangles = box_faces((-half_x, -half_y, 0), (half_x, half_y, PLATE), cells, skip=("+z",))
    # The plate's top, around the upright's foot, and the upright on it.
    triangles += grid((-half_x, -half_y, PLATE), (LENGTH - UPRIGHT_X, 0, 0), (0, DEPTH, 0),
                      max(1, round((LENGTH - UPRIGHT_X) / cells)), max(1, round(DEPTH / cells)))
    triangles += box_faces((half_x - UPRIGHT_X, -half_y, PLATE), (half_x, half_y, UPRIGHT_Z), cells, skip=("-z",))
    triangles += cylinder((BOSS_X, BOSS_Y, PLATE), BOSS_RADIUS, BOSS_HEIGHT, segments, rings)
    centre = np.array([0.0, 0.0, UPRIGHT_Z / 2])
    flip = np.diag([1.0, -1.0, -1.0])  # half a turn about x: z into the plate
    return [tuple(flip @ (np.asarray(p) - centre) for p in triangle) for triangle in triangles]


def open_bin():
    """The bin: floor and four walls, open towards -z, floor top at z = 0."""
    x, y, height = BIN_OUTER
    hx, hy, w = x / 2, y / 2, BIN_WALL
    outer = box_faces((-hx, -hy, -height + w), (hx, hy, w), max(x, y), skip=("-z",))
    inner = [(a, c, b) for a, b, c in box_faces((-hx + w, -hy + w, -height + w), (hx - w, hy - w, 0.0), max(x, y),
                                               skip=("-z",))]
    rim = []
    top = -height + w
    for low, high in (((-hx, -hy), (hx, -hy + w)), ((-hx, hy - w), (hx, hy)), ((-hx, -hy + w), (-hx + w, hy - w)),
                      ((hx - w, -hy + w), (hx, hy - w))):
        rim += grid((low[0], low[1], top), (0, high[1] - low[1], 0), (high[0] - low[0], 0, 0), 1, 1)
    return outer + inner + rim


def part_triangles(triangles=None):
    """The bracket's triangles, about `triangles` of them (None: the coarse,
    committed one)."""
    if triangles is None:
        return bracket(cells=100.0, segments=24, rings=1)
    # Flat faces ~ (area / cells²) x 2 triangles, the boss segments x (2·rings + 1).
    area = 2 * (LENGTH * DEPTH + LENGTH * PLATE + DEPTH * PLATE) + 2 * (UPRIGHT_X * DEPTH + UPRIGHT_Z * DEPTH
                                                                         + UPRIGHT_X * UPRIGHT_Z)
    segments = max(24, int(math.sqrt(triangles) * 1.5))
    rings = max(1, segments // 8)
    flat = max(triangles - segments * (2 * rings + 1), triangles // 2)
    return bracket(cells=math.sqrt(2 * area / flat), segments=segments, rings=rings)


def write_stl(path, triangles, name):
    """A binary STL: an 80-byte header, the count, and each facet's normal,
    corners and a zero attribute."""
    with open(path + ".part", "wb") as out:
        out.write(name.encode().ljust(80, b"\0")[:80])
        out.write(struct.pack("<I", len(triangles)))
        for a, b, c in triangles:
            normal = np.cross(np.subtract(b, a), np.subtract(c, a))
            length = np.linalg.norm(normal)
            normal = normal / length if length > 0 else normal
            out.write(struct.pack("<12fH", *normal, *a, *b, *c, 0))
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--triangles", type=int, help="make the part about this fine (default: coarse)")
    parser.add_argument("folder", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "examples", "meshes"))
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    part = part_triangles(args.triangles)
    write_stl(os.path.join(args.folder, "part.stl"), part, "tarn bracket part")
    write_stl(os.path.join(args.folder, "bin.stl"), open_bin(), "tarn bin")
    print("wrote part.stl (%d triangles) and bin.stl into %s" % (len(part), args.folder))


if __name__ == "__main__":
    main()
