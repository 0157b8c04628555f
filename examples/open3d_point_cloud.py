"""A capture handed to Open3D as a tensor point cloud, without copying the points.

Captures with normals in single-camera (X1) mode on the first device offering
it, and wraps the point map's memory in an Open3D tensor point cloud
(o3d.core.Tensor.from_numpy on the numpy view: the same bytes, no copy), the
normals too when the capture has them; the camera's BGR (or grey) pixels
become RGB floats in 0..1. The "no point" cells (0, 0, 0) are then masked
out. Saves the valid points as open3d_cloud.ply (written by Open3D) into the
directory given (default out/).

The shared cloud aliases the library's memory, like the numpy view it is made
from: it is dropped before the point map is destroyed. The masked cloud is a
copy of the valid cells, so it may outlive the point map.

Needs: open3d-cpu (pip install open3d-cpu==0.18.0), besides PyTarn and numpy.

    python examples/open3d_point_cloud.py [output-directory]
"""
import os
import sys

import numpy as np

import PyTarn
from _common import (captured_image, captured_point_map, check, find_x1_device, library, needs_packages,
                     open_camera, output_directory)

with needs_packages("open3d-cpu"):
    import open3d as o3d


def rgb_floats(pixels):
    """(n, 3) float32 RGB in 0..1 of a Mono8 (h, w) or BGR8 (h, w, 3) camera image: a new array."""
    rgb = np.repeat(pixels[..., np.newaxis], 3, axis=2) if pixels.ndim == 2 else pixels[..., ::-1]
    return np.divide(rgb.reshape(-1, 3), 255, dtype=np.float32)


def shared_cloud(point_map, image):
    """Every cell of the capture as an Open3D cloud whose points (and normals)
    are the library's memory. Tensor.from_numpy wants C-contiguous arrays: the
    views are, and reshape keeps them views."""
    cloud = o3d.t.geometry.PointCloud(o3d.core.Tensor.from_numpy(np.asarray(point_map).reshape(-1, 3)))
    normals = point_map.GetNormalDataPtr()
    if normals.IsValid():
        cloud.point.normals = o3d.core.Tensor.from_numpy(np.asarray(normals).reshape(-1, 3))
    cloud.point.colors = o3d.core.Tensor.from_numpy(rgb_floats(np.asarray(image)))
    return cloud


def valid_cells(cloud):
    """The cells holding a point ((0, 0, 0) marks none; z > 0 for the others),
    as a new cloud: a copy, free of the library's memory."""
    return cloud.select_by_mask(cloud.point.positions[:, 2] > 0)


def main(output):
    opts = PyTarn.X1_CaptureOptions()
    opts.calc_normal = True
    with library(), open_camera(PyTarn.X1, find_x1_device()) as camera:
        check(camera.Capture(opts), "Capture")
        with captured_point_map(camera) as point_map, captured_image(camera) as image:
            shared = shared_cloud(point_map, image)
            print("Open3D cloud over the point map's memory: %d cells, shares it: %s" % (
                len(shared.point.positions), np.shares_memory(shared.point.positions.numpy(), np.asarray(point_map))))
            cloud = valid_cells(shared)
            del shared  # the last alias of the point map's memory goes before the point map does
    print("%d valid points, with %s" % (len(cloud.point.positions), " and ".join(sorted(cloud.point))))
    path = os.path.join(output, "open3d_cloud.ply")
    if not o3d.t.io.write_point_cloud(path, cloud):
        sys.exit("Open3D could not write " + path)
    print("saved", path)


if __name__ == "__main__":
    main(output_directory())
