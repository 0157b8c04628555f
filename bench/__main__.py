"""Runs every benchmark: python -m bench (make bench)."""
from . import cameras, containers, geometry, markers


def main():
    containers.run()
    cameras.run()
    markers.run()
    geometry.run()


if __name__ == "__main__":
    main()
