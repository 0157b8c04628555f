"""Runs every benchmark: python -m bench (make bench)."""
from . import cameras, containers, markers
from . import external_camera


def main():
    containers.run()
    cameras.run()
    markers.run()
    external_camera.run()


if __name__ == "__main__":
    main()
