"""Frames for Open3D and OpenCV.

Open3D is optional (pip install open3d-cpu): to_open3d() imports it when
called. OpenCV needs nothing converted: images are already its BGR (or grey)
uint8 layout, and Camera.intrinsics() its camera matrix and distortion."""
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import NDArray

if TYPE_CHECKING:
    from .frame import Frame


def _open3d() -> Any:
    try:
        import open3d
    except ImportError:
        raise ImportError("to_open3d needs Open3D: pip install open3d-cpu") from None
    return open3d


def to_open3d(frame: "Frame", valid_only: bool = False) -> Any:
    """The frame as an Open3D tensor point cloud (open3d.t.geometry.PointCloud).

    Positions (and normals, when the frame has them) are the point map's
    memory without a copy: every cell, in row order, (0, 0, 0) where there is
    no point; the cloud is valid while the frame is open. Colours, from the
    image, are a new float32 RGB array in 0..1. valid_only=True keeps only the
    cells with a point, as a copy that does not depend on the frame.
    """
    o3d = _open3d()
    points = frame.points.reshape(-1, 3)  # a view: the map is C-contiguous
    cloud = o3d.t.geometry.PointCloud(o3d.core.Tensor.from_numpy(points))
    normals = frame.normals
    if normals is not None:
        cloud.point.normals = o3d.core.Tensor.from_numpy(normals.reshape(-1, 3))
    image = frame.image
    if image is not None and image.shape[:2] == frame.points.shape[:2]:
        rgb = bgr(image)[..., ::-1].reshape(-1, 3)
        cloud.point.colors = o3d.core.Tensor.from_numpy(np.divide(rgb, 255, dtype=np.float32))
    if valid_only:
        cloud = cloud.select_by_mask(o3d.core.Tensor.from_numpy(points[:, 2] > 0))
    return cloud


def bgr(image: NDArray[np.uint8]) -> NDArray[np.uint8]:
    """A (height, width, 3) BGR image for OpenCV: a colour camera's image as
    it is (no copy), a grey one repeated into three channels (a copy)."""
    if image.ndim == 3 and image.shape[2] == 3:
        return image
    if image.ndim == 2:
        return np.repeat(image[:, :, np.newaxis], 3, axis=2)
    raise ValueError("an image of shape %s is neither grey nor BGR" % (image.shape,))
