"""Rigid poses as 4x4 matrices (rotation, then translation in mm), and how
far apart two of them are, in numpy alone."""
import numpy as np


def rigid(rotation, translation):
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = rotation, translation
    return matrix


def look_at(position, target):
    """device_from_camera of a camera at `position` looking at `target` (device frame, y down)."""
    z = np.subtract(target, position) / np.linalg.norm(np.subtract(target, position))
    x = np.cross([0.0, 1.0, 0.0], z)
    x /= np.linalg.norm(x)
    return rigid(np.column_stack([x, np.cross(z, x), z]), position)


def pose_difference(a, b):
    """Rotation angle (degrees) and translation distance (mm) between two 4x4 poses."""
    # |Ra - Rb| = 2 sqrt(2) sin(angle / 2): well conditioned for small angles, unlike the trace.
    chord = np.linalg.norm(a[:3, :3] - b[:3, :3]) / (2.0 * np.sqrt(2.0))
    angle = np.degrees(2.0 * np.arcsin(min(chord, 1.0)))
    return angle, np.linalg.norm(a[:3, 3] - b[:3, 3])


def turn_degrees(rotation):
    """The angle of a 3x3 rotation, from its trace."""
    return np.degrees(np.arccos(np.clip((np.trace(rotation) - 1) / 2, -1.0, 1.0)))
