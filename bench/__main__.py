"""Runs every benchmark: python -m bench (make bench)."""
from . import cameras, containers


def main():
    containers.run()
    cameras.run()


if __name__ == "__main__":
    main()
