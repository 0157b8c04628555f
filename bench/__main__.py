"""Runs every benchmark: python -m bench (make bench)."""
from . import containers


def main():
    containers.run()


if __name__ == "__main__":
    main()
