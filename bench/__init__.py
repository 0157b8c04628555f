"""The benchmarks share the tests' facts and helpers (default serials,
the simulator's interface, poses, running an example): tests/ is importable
from every benchmark."""
import os
import sys

_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests")
if _TESTS not in sys.path:
    sys.path.insert(0, _TESTS)
