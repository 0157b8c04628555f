#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into libtarn/fuzz/corpus/.

Small valid files of each kind, made with the standard library alone so the
seeds do not depend on the code they exercise. The settings-file seeds are
the library's own files (see README.md).
Run once and commit the result; rerunning rewrites the same bytes.
"""
import json
import math
import pathlib
import struct
import zlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def put(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


# --- PLY -------------------------------------------------------------------

def ply_header(fmt, count, properties, extra=""):
    lines = ["ply", "format %s 1.0" % fmt, "comment organised point map width 2 height 2, vertices row by row",
             "comment unit millimetre"]
    lines += extra.splitlines()
    lines.append("element vertex %d" % count)
    lines += ["property %s %s" % p for p in properties]
    return "\n".join(lines) + "\n"


def ply_seeds():
    points = [(0.0, 0.0, 0.0), (1.5, -2.0, 800.0), (float("nan"), 1.0, 2.0), (-10.0, 20.0, 799.25)]
    xyz = [("double", n) for n in "xyz"]
    text = ply_header("ascii", 4, xyz) + "end_header\n" + "".join("%r %r %r\n" % p for p in points)
    put("ply", "ascii.ply", text)

    props = xyz + [("double", n) for n in ("nx", "ny", "nz")] + [("uchar", c) for c in ("red", "green", "blue")]
    body = b"".join(struct.pack("<6d3B", *p, 0.0, 0.0, 1.0, 10, 20, 30) for p in points)
    put("ply", "binary_normals_colours.ply", ply_header("binary_little_endian", 4, props).encode() + b"end_header\n" + body)

    # Another writer's layout: big-endian floats, an extra property, a face
    # element with a list after the vertices and an element before them.
    header = ("ply\nformat binary_big_endian 1.0\nelement camera 1\nproperty int id\n"
              "element vertex 4\nproperty float x\nproperty float y\nproperty float z\nproperty ushort intensity\n"
              "element face 1\nproperty list uchar int vertex_indices\nend_header\n")
    body = struct.pack(">i", 7) + b"".join(struct.pack(">3fH", *p, 1000) for p in points)
    body += struct.pack(">B4i", 4, 0, 1, 2, 3)
    put("ply", "big_endian_float_faces.ply", header.encode() + body)

    header = ("ply\r\nformat ascii 1.0\r\nelement edge 1\r\nproperty list uchar int ends\r\nelement vertex 4\r\n"
              "property int x\r\nproperty short y\r\nproperty char z\r\nend_header\r\n")
    put("ply", "ascii_crlf_ints.ply", header + "2 0 1\r\n1 2 3\r\n-4 5 -6\r\n7 8 9\r\n+10 -11 12\r\n")


# --- images ----------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, bit_depth, colour_type, rows, extra_chunks=()):
    raw = b"".join(b"\x00" + row for row in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    chunks = [png_chunk(b"IHDR", ihdr)] + [png_chunk(k, d) for k, d in extra_chunks]
    chunks += [png_chunk(b"IDAT", zlib.compress(raw, 9)), png_chunk(b"IEND", b"")]
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)


def image_seeds():
    w, h = 5, 3
    grey = [bytes((x * 50 + y * 20) % 256 for x in range(w)) for y in range(h)]
    rgb = [bytes(v for x in range(w) for v in (x * 60, y * 100, 255 - x * 40)) for y in range(h)]
    put("png", "grey8.png", png(w, h, 8, 0, grey))
    put("png", "rgb8.png", png(w, h, 8, 2, rgb))
    rgba16 = [b"".join(struct.pack(">4H", x * 9000, y * 20000, 65535 - x, 32768) for x in range(w)) for y in range(h)]
    put("png", "rgba16.png", png(w, h, 16, 6, rgba16))
    palette = [bytes((x + y) % 4 for x in range(w)) for y in range(h)]
    put("png", "palette_trns.png",
        png(w, h, 8, 3, palette, [(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])), (b"tRNS", b"\x00\x80")]))
    put("png", "grey2.png", png(8, 2, 2, 0, [b"\x1b\xe4", b"\xe4\x1b"]))
    # A depth map as the library writes it: 16-bit grey, whole millimetres.
    depth = [b"".join(struct.pack(">H", 0 if x == 0 else 790 + x + y) for x in range(w)) for y in range(h)]
    put("png", "depth16.png", png(w, h, 16, 0, depth))

    def bmp(bits, rows, top_down=False, palette=b""):
        row_bytes = (len(rows[0]) + 3) // 4 * 4
        data = b"".join(r + b"\x00" * (row_bytes - len(r)) for r in (rows if top_down else rows[::-1]))
        offset = 14 + 40 + len(palette)
        info = struct.pack("<IiiHHIIiiII", 40, len(rows[0]) * 8 // bits, -len(rows) if top_down else len(rows), 1,
                           bits, 0, len(data), 2835, 2835, len(palette) // 4, 0)
        return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + palette + data

    grey_palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    put("bmp", "grey8.bmp", bmp(8, grey, palette=grey_palette))
    put("bmp", "bgr24.bmp", bmp(24, rgb))
    bgra = [bytes(v for x in range(w) for v in (x * 60, y * 100, 255 - x * 40, 255)) for y in range(h)]
    put("bmp", "bgra32_top_down.bmp", bmp(32, bgra, top_down=True))

    put("pnm", "grey.pgm", b"P5\n%d %d\n255\n" % (w, h) + b"".join(grey))
    put("pnm", "colour.ppm", b"P6\n# a comment\n%d %d\n255\n" % (w, h) + b"".join(rgb))
    put("pnm", "grey16.pgm", b"P5 %d %d 65535\n" % (w, h) + b"".join(depth))


# --- depth maps (target input: width, height, then doubles) ------------------

def depth_seeds():
    values = [0.0, 800.25, float("nan"), float("inf"), -float("inf"), -3.0, 65534.6, 1e300, 5e-324, 3.5e38]
    put("depth_files", "special_values", bytes([4, 2]) + struct.pack("<%dd" % len(values), *values))
    put("depth_files", "plane", bytes([63, 63]) + struct.pack("<2d", 800.0, 801.5))


# --- device configuration ----------------------------------------------------

def device_seeds():
    bench = {"serial": "LAB-01", "name": "Bench camera", "port": "GigE", "address": "192.168.1.50",
             "width": 1280, "height": 1024, "color": False, "extra": False, "protective_cover": True,
             "capture_modes": ["Fast", "Normal", "FixedLineScan"], "projector_colors": ["Blue"],
             "working_distance_mm": [300, 1500], "board_model": 2, "factory_date": "2025-03-01",
             "firmware_match": True, "mtu": 9000}
    put("device_config", "readme_example.json", json.dumps({"devices": [bench]}, indent=1))
    put("device_config", "empty.json", '{"devices": []}')
    several = [{"serial": "A"}, {"serial": "B", "port": "GigE"}, {"serial": "C", "x1": False, "color": True,
               "extra": True, "projector_colors": ["Red", "White"], "factory_date": "2024-02-29",
               "accuracy_class": "metrology", "seed": 7, "warm_up_s": 600}]
    put("device_config", "several.json", json.dumps({"devices": several}))


# --- NumPy arrays and recordings ------------------------------------------------

def npy(descr, shape, values, version=1):
    text = "{'descr': '%s', 'fortran_order': False, 'shape': %s, }" % (descr, repr(tuple(shape)))
    prefix = 10 if version == 1 else 12
    text += " " * (63 - (prefix + len(text)) % 64) + "\n"
    size = struct.pack("<H", len(text)) if version == 1 else struct.pack("<I", len(text))
    kind = {"f8": "d", "f4": "f", "u2": "H"}[descr[1:]]
    return b"\x93NUMPY" + bytes([version, 0]) + size + text.encode() + struct.pack(descr[0] + "%d%s" % (len(values), kind),
                                                                                    *values)


def npy_seeds():
    put("npy", "depth_f8.npy", npy("<f8", (2, 3), [0.0, 800.5, float("nan"), 1e300, -2.0, 5e-324]))
    put("npy", "correspondence_f4_big_endian.npy", npy(">f4", (2, 1, 2), [1.5, -1.0, 3.25, 4.0]))
    put("npy", "version_2.npy", npy("<f8", (4,), [1.0, 2.0, 3.0, 4.0], version=2))
    put("npy", "depth_u2_big_endian.npy", npy(">u2", (2, 2), [0, 1, 800, 65535]))


def recording_seeds():
    # The fuzz target writes points.ply, image.png and depth.npy (16 x 16) beside the manifest.
    k = [40.0, 0.0, 7.5, 0.0, 40.0, 7.5, 0.0, 0.0, 1.0]
    identity = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    right = [1.0, 0, 0, 100.0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    x1 = {"format": "tarn-recording", "version": 1, "mode": "X1", "width": 16, "height": 16,
          "cameras": {"Left": {"intrinsics": k, "distortion": [0.0] * 5, "extrinsic": identity}},
          "device": {"name": "Seed", "capture_modes": ["Normal"]}, "capture_options": {"exposure_time_3d": 11},
          "depth_scale": 0.25,
          "frames": [{"points": "points.ply", "image": "image.png", "depth": "depth.npy", "time": "2026-01-01",
                      "sequence": 1, "timestamp": 1767225600.5, "duration": 0.25, "temperatures": {"projector": 40.5}}]}
    put("recording", "x1.json", json.dumps(x1))
    x2 = dict(x1, mode="X2", frame="Right", cameras={
        "Left": {"intrinsics": k, "distortion": [0.01, 0, 0, 0, 0], "extrinsic": identity},
        "Right": {"intrinsics": k, "distortion": [0.0] * 5, "extrinsic": right}},
        frames=[{"points": "points.ply", "image": "image.png", "right_image": "image.png"}])
    put("recording", "x2.json", json.dumps(x2))


# --- coded markers (target input: width-8, height-8, channels, N, r1, r2, pixels)

def marker_image(size, r0, code_bits, n=12, r1=2.0, r2=3.0, background=200):
    pixels = bytearray()
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            dx, dy = x - c, y - c
            r = math.hypot(dx, dy) / r0
            value = background
            if max(abs(dx), abs(dy)) <= 3.6 * r0:
                value = 20
                if r <= 1.0:
                    value = 235
                elif r1 < r <= r2:
                    sector = int((math.atan2(dy, dx) % (2 * math.pi)) / (2 * math.pi) * n) % n
                    value = 235 if code_bits >> sector & 1 else 20
            pixels.append(value)
    return bytes(pixels)


def marker_seeds():
    # N = 12, r1/r0 = 2 (64/32), r2/r0 = 3 (2 + 16/16); a valid 12-bit code.
    # The dot must cover under a fiftieth of the frame to count as one.
    grey = marker_image(56, 4.0, 0b000100110111)
    put("marker_detector", "grey_marker", bytes([48, 48, 0, 12, 64, 16]) + grey)
    small = marker_image(40, 3.0, 0b001011011101)
    put("marker_detector", "bgr_marker", bytes([32, 32, 1, 12, 64, 16]) + bytes(v for p in small for v in (p, p, p)))


# --- meshes and scene files ---------------------------------------------------

# A tetrahedron: 4 corners, 4 triangles.
TETRA = [(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (0.0, 10.0, 0.0), (0.0, 0.0, 10.0)]
TETRA_FACES = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]


def mesh_seeds():
    """The mesh target's first byte picks the format: 0 STL, 1 PLY, 2 OBJ."""
    ascii_stl = "solid t\n" + "".join(
        "facet normal 0 0 0\nouter loop\n" + "".join("vertex %g %g %g\n" % TETRA[i] for i in face) +
        "endloop\nendfacet\n" for face in TETRA_FACES) + "endsolid t\n"
    put("mesh", "ascii.stl", b"\0" + ascii_stl.encode())
    binary = b"tetra".ljust(80, b"\0") + struct.pack("<I", len(TETRA_FACES)) + b"".join(
        struct.pack("<12fH", 0, 0, 0, *TETRA[a], *TETRA[b], *TETRA[c], 0) for a, b, c in TETRA_FACES)
    put("mesh", "binary.stl", b"\0" + binary)
    header = ("ply\nformat %s 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
              "element face 4\nproperty list uchar int vertex_indices\nend_header\n")
    text = header % "ascii" + "".join("%g %g %g\n" % p for p in TETRA) + "".join("3 %d %d %d\n" % f for f in TETRA_FACES)
    put("mesh", "ascii.ply", b"\1" + text.encode())
    body = b"".join(struct.pack("<3f", *p) for p in TETRA) + b"".join(struct.pack("<B3i", 3, *f) for f in TETRA_FACES)
    put("mesh", "binary.ply", b"\1" + (header % "binary_little_endian").encode() + body)
    obj = "o t\n" + "".join("v %g %g %g\n" % p for p in TETRA) + "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2/1 3/1 4/1\n"
    put("mesh", "quads_and_groups.obj", b"\2" + (obj + "g more\nf 1 2 3 4\n").encode())


def scene_seeds():
    """Scene files naming the meshes the target writes beside them."""
    identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    put("scene_file", "builtin_only.json", json.dumps({"builtin_cell": True}))
    put("scene_file", "objects.json", json.dumps({"builtin_cell": False, "objects": [
        {"id": 1, "mesh": "part.stl", "pose": identity, "scale": 2.5, "material": {"albedo": [0.1, 0.5, 0.9]}},
        {"id": 2, "mesh": "part.ply", "pose": identity[:11] + [700] + identity[12:],
         "material": {"albedo": 0.4, "specular": 1.5, "shininess": 200}},
        {"id": 30, "mesh": "part.obj", "pose": [0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}]}))


if __name__ == "__main__":
    mesh_seeds()
    scene_seeds()
    ply_seeds()
    image_seeds()
    depth_seeds()
    device_seeds()
    marker_seeds()
    npy_seeds()
    recording_seeds()
