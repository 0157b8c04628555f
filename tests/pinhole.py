"""The cameras' projection model written out in numpy, independently of the
library: pinhole with radial-tangential distortion, as the intrinsics
(row-major [fx 0 cx; 0 fy cy; 0 0 1]) and distortion (k1 k2 p1 p2 k3) that
GetIntrinsicParameters reports describe it."""
import numpy as np


def project(intrinsics, distortion, points):
    """Pixels (u, v) of points (n, 3) in the camera's frame."""
    fx, _, cx, _, fy, cy = np.asarray(intrinsics, float)[:6]
    k1, k2, p1, p2, k3 = distortion
    x, y = points[:, 0] / points[:, 2], points[:, 1] / points[:, 2]
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2 * r2 + k3 * r2 ** 3
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([fx * xd + cx, fy * yd + cy], axis=1)
