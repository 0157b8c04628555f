# PyTarn: the two commands a new machine needs.
#   make demo   set up, build, and run a capture from a simulated device
#   make test   set up, build, and run every test: the library's C++ tests,
#               the Python suite against the installed wheel, the Python
#               suite again under AddressSanitizer and
#               UndefinedBehaviorSanitizer, the type stubs, memcheck, the
#               fuzzers and the documentation site
# Both install what they need themselves (Debian packages, a CPython 3.8
# virtual environment with pinned packages) and build incrementally.
# docs/contributing.md describes every target.

VENV := .venv
PYTHON := $(VENV)/bin/python
RELEASE_BUILD := build/release
ASAN_BUILD := build/asan
DIST := build/dist
WHEEL_ENV := build/wheel-env
CXX ?= g++
# Test processes the Python suite runs on at once (pytest-xdist).
PYTEST_WORKERS ?= 2

# The release build's configuration: `make build` and `make wheel` share its
# tree, so the wheel is packed from what is already compiled.
RELEASE_CONFIG := -C build-dir=$(RELEASE_BUILD) -C cmake.define.TARN_BUILD_TESTS=ON \
	-C cmake.define.TARN_BUILD_BENCH=ON

.PHONY: all setup build demo wheel docs test test-native test-python test-wheel test-sanitized test-valgrind test-fuzz bench clean

all: build

setup: $(VENV)/.ready

$(VENV)/.ready: requirements.txt requirements-dev.txt scripts/install-system-packages scripts/find-python38
	scripts/install-system-packages
	rm -rf $(VENV)
	"$$(scripts/find-python38)" -m venv $(VENV)
	$(PYTHON) -m pip install --quiet --upgrade "pip>=23.1"
	$(PYTHON) -m pip install --quiet -r requirements-dev.txt
	touch $@

# pip builds through scikit-build-core (as `pip install .` does for users),
# here in a kept build tree that also holds the library's C++ tests.
build: setup
	$(PYTHON) -m pip install --quiet --no-build-isolation --no-deps $(RELEASE_CONFIG) .

demo: build
	$(PYTHON) examples/demo.py

test: test-native test-wheel test-sanitized test-types test-valgrind test-fuzz docs

test-native: build
	$(VENV)/bin/ctest --test-dir $(RELEASE_BUILD) --output-on-failure --no-tests=error --parallel 2

# The Python suite against the module installed in .venv.
test-python: build
	$(PYTHON) -m pytest -n $(PYTEST_WORKERS)

# The binary wheel, repaired by auditwheel to carry the shared libraries
# libTarn.so.1 needs (all but the system's own, which every Linux has), and
# the sdist, both in build/dist (scripts/repair-wheel).
wheel: build
	rm -rf $(DIST) build/wheel-unrepaired
	$(PYTHON) -m pip wheel --quiet --no-build-isolation --no-deps $(RELEASE_CONFIG) --wheel-dir build/wheel-unrepaired .
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" $(PYTHON) scripts/repair-wheel build/wheel-unrepaired/*.whl $(DIST)
	$(PYTHON) -m build --sdist --no-isolation --outdir $(DIST) . >/dev/null

# The wheel installed into a fresh environment without build tools, checked
# to load nothing from outside it but the system's own libraries, then the
# demo and the Python suite run against it with compilers and headers hidden
# (scripts/test-wheel).
test-wheel: wheel $(WHEEL_ENV)/.ready
	scripts/test-wheel $(WHEEL_ENV) $(DIST) $(PYTEST_WORKERS)

$(WHEEL_ENV)/.ready: requirements.txt scripts/find-python38
	rm -rf $(WHEEL_ENV)
	"$$(scripts/find-python38)" -m venv $(WHEEL_ENV)
	$(WHEEL_ENV)/bin/python -m pip install --quiet --upgrade "pip>=23.1"
	$(WHEEL_ENV)/bin/python -m pip install --quiet -r requirements.txt
	touch $@

# The interpreter itself is not instrumented, so the sanitizer runtime is
# preloaded, with the C++ runtime beside it so that its exception
# interceptors find what they wrap; any report aborts the run.
test-sanitized: setup
	$(VENV)/bin/cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=ON \
		-DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja \
		-DPython_EXECUTABLE=$(CURDIR)/$(PYTHON) -Dpybind11_DIR="$$($(PYTHON) -m pybind11 --cmakedir)" >/dev/null
	$(VENV)/bin/cmake --build $(ASAN_BUILD)
	LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_init_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	PYTHONMALLOC=malloc PYTHONPATH=$(CURDIR)/$(ASAN_BUILD)/stage \
	PYTARN_EXPECTED_DIR=$(CURDIR)/$(ASAN_BUILD)/stage \
		$(PYTHON) -m pytest -p no:cacheprovider -q -n $(PYTEST_WORKERS)

# The type stubs (src/stubs): stubtest holds the installed stubs to the
# installed module, allowing only what src/stubs/stubtest-allowlist.txt
# explains; mypy ([tool.mypy] in pyproject.toml) checks the stub itself, then
# every example and the usage cases against the installed stubs, and the
# tarn package strictly.
# tests/test_type_stubs.py, in the Python suite, compares their signatures
# with the module's.
.PHONY: test-types stub-draft
test-types: build
	$(PYTHON) -m mypy.stubtest PyTarn --allowlist src/stubs/stubtest-allowlist.txt
	$(PYTHON) -m mypy src/stubs/PyTarn.pyi
	$(PYTHON) -m mypy examples tests/type_checks
	$(PYTHON) -m mypy --strict tarn

# A fresh machine-made draft of the stubs, to compare with src/stubs/PyTarn.pyi
# after a binding changes.
stub-draft: build
	$(VENV)/bin/pybind11-stubgen PyTarn --enum-class-locations "PointMapUnitEnum|CameraID:PyTarn" -o build/stub-draft

# The main example under memcheck: no memory errors, no definite leaks.
test-valgrind: build
	scripts/run-valgrind $(PYTHON)

# The library's parsers under libFuzzer (clang, ASan+UBSan), in build/fuzz:
# regression inputs replayed, then each target fuzzed for FUZZ_SECONDS.
FUZZ_SECONDS ?= 10
test-fuzz: setup
	scripts/run-fuzzers $(FUZZ_SECONDS)

# The documentation site (docs/, Sphinx) in build/docs/html, every warning an
# error; then the Python snippets of its pages and of the README run, in
# order, page by page, against the installed module.
docs: build
	rm -rf build/docs
	$(VENV)/bin/sphinx-build -W --keep-going -q -b html -d build/docs/doctrees docs build/docs/html
	PYTHONPATH=docs $(PYTHON) -m pytest -p doc_snippets -p no:cacheprovider -q README.md docs

# Speed and memory figures, measured side by side against a yardstick in the
# same run (see bench/README.md).
bench: build
	PYTHONPATH=$(RELEASE_BUILD)/bench $(PYTHON) -m bench

clean:
	rm -rf build $(VENV)
