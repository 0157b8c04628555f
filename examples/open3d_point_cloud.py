"""A capture handed to Open3D as a tensor point cloud, without copying the points.

Captures with normals in single-camera (X1) mode on the first device offering
it; frame.to_open3d() wraps the point map's memory in an Open3D tensor point
cloud (the same bytes, no copy), the normals too; the camera's BGR (or grey)
pixels become RGB floats in 0..1. to_open3d(valid_only=True) then keeps the
cells with a point ((0, 0, 0) marks none) as a copy. Saves those valid
points as open3d_cloud.ply (written by Open3D) into the directory given
(default out/).

The shared cloud aliases the frame's memory, like the numpy view it is made
from: it is valid while the frame is open. The valid-only cloud is a copy,
so it may outlive the frame.

Needs: open3d-cpu (pip install open3d-cpu==0.18.0), besides PyTarn (with its tarn package) and numpy.

    python examples/open3d_point_cloud.py [output-directory]
"""
import os
import sys

import numpy as np

import tarn
from _common import find_device, needs_packages, run

with needs_packages("open3d-cpu"):
    import open3d as o3d


def main(output):
    with tarn.Library() as library, library.camera(find_device(library, "x1")) as camera, \
            camera.capture(tarn.X1Settings(calc_normal=True)) as frame:
        shared = frame.to_open3d()
        print("Open3D cloud over the point map's memory: %d cells, shares it: %s" % (
            len(shared.point.positions), np.shares_memory(shared.point.positions.numpy(), frame.points)))
        del shared  # the last alias of the frame's memory goes before the frame does
        cloud = frame.to_open3d(valid_only=True)
    print("%d valid points, with %s" % (len(cloud.point.positions), " and ".join(sorted(cloud.point))))
    path = os.path.join(output, "open3d_cloud.ply")
    if not o3d.t.io.write_point_cloud(path, cloud):
        sys.exit("Open3D could not write " + path)
    print("saved", path)


if __name__ == "__main__":
    run(main)
