"""Runs every benchmark: python -m bench (make bench)."""
from . import (cameras, cli, containers, external_camera, geometry, markers, memory, physics_figures, replay, scenes,
               sdk, tool_accuracy)


def main():
    containers.run()
    cameras.run()
    markers.run()
    geometry.run()
    external_camera.run()
    replay.run()
    cli.run()
    memory.run()
    sdk.run()
    tool_accuracy.run()
    scenes.run()
    physics_figures.run()


if __name__ == "__main__":
    main()
