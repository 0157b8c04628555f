"""A depth map and a point-cloud view, rendered to PNG with matplotlib.

Captures in single-camera (X1) mode on the first device offering it and
saves into the directory given (default out/): depth.png, the camera's depth
map in millimetres with a colour bar, and cloud.png, a 3D view of the point
cloud (thinned to at most 20000 points) coloured by depth. Both are 800 x 600
pixels. Matplotlib draws off-screen (Agg), so no display is needed.

Needs: matplotlib (pip install matplotlib==3.7.5), besides PyTarn (with its tarn package) and numpy.

    python examples/view_depth_and_cloud.py [output-directory]
"""
import os

import numpy as np

import tarn
from _common import find_device, needs_packages, run, valid_points

with needs_packages("matplotlib"):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt  # after choosing the backend

FIGURE_SIZE, DPI, MOST_POINTS = (8, 6), 100, 20000


def save_figure(figure, path):
    figure.savefig(path, dpi=DPI)
    plt.close(figure)
    print("saved", path)


def plot_depth(depth, path):
    figure, axes = plt.subplots(figsize=FIGURE_SIZE)
    shown = axes.imshow(np.where(depth > 0, depth, np.nan), cmap="viridis")  # 0: no depth, left blank
    figure.colorbar(shown, ax=axes, label="depth (mm)")
    axes.set_title("Depth map")
    save_figure(figure, path)


def plot_cloud(points, path):
    points = points[valid_points(points)]
    points = points[::-(-len(points) // MOST_POINTS) or 1]
    figure = plt.figure(figsize=FIGURE_SIZE)
    axes = figure.add_subplot(projection="3d")
    # Camera frame: y points down and z away, so plot (x, z, -y) to stand the scene upright.
    axes.scatter(points[:, 0], points[:, 2], -points[:, 1], c=points[:, 2], s=0.5, cmap="viridis")
    axes.set_box_aspect(np.ptp(points[:, [0, 2, 1]], axis=0))  # true proportions
    axes.view_init(elev=25, azim=-110)  # from above and behind the camera
    axes.set_xlabel("x (mm)"), axes.set_ylabel("z (mm)"), axes.set_zlabel("-y (mm)")
    axes.set_title("Point cloud (%d points shown)" % len(points))
    save_figure(figure, path)


def main(output):
    with tarn.Library() as library, library.camera(find_device(library, "x1")) as camera, \
            camera.capture() as frame:
        plot_depth(frame.depth, os.path.join(output, "depth.png"))
        plot_cloud(frame.points, os.path.join(output, "cloud.png"))


if __name__ == "__main__":
    run(main)
