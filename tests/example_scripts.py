"""Where the examples are, and running one in this process as
`python examples/<name> <arguments>` would (the benchmarks use it too)."""
import runpy
import sys
from pathlib import Path

EXAMPLES_DIR = Path(__file__).resolve().parent.parent / "examples"


def run_example_in_process(name, *arguments, run_name="__main__"):
    """The example's folder goes first on sys.path, for the helpers it
    imports; sys.argv and sys.path are put back afterwards."""
    argv, path = sys.argv, list(sys.path)
    sys.argv = [name, *map(str, arguments)]
    sys.path.insert(0, str(EXAMPLES_DIR))
    try:
        return runpy.run_path(str(EXAMPLES_DIR / name), run_name=run_name)
    finally:
        sys.argv = argv
        sys.path[:] = path
