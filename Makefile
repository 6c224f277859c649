# Every target sets up .venv with CPython 3.12 itself: PYTHON if given, else python3.12 on
# PATH, else pyenv's 3.12.
SHELL := /bin/bash
.DEFAULT_GOAL := test

PY312 := $(shell \
  if [ -n "$(PYTHON)" ]; then echo "$(PYTHON)"; exit; fi; \
  for p in python3.12 "$$(pyenv root 2>/dev/null)"/versions/3.12*/bin/python3.12 "$$HOME"/.pyenv/versions/3.12*/bin/python3.12; do \
    "$$p" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1 && { echo "$$p"; break; }; \
  done)

VENV := .venv
VPY := $(VENV)/bin/python
SOURCES := $(shell find native rules strategy installer odds -name '*.cpp' -o -name '*.hpp' -o -name '*.pyi') CMakeLists.txt pyproject.toml
# One sanitizer build per compiler, so that a build is never run with another compiler's runtime.
ASAN_DIR := build/asan-$(notdir $(CXX))
# The interpreter is not built with the sanitizers, so their runtime is loaded first: the one of
# the compiler that built the modules (CXX, make's g++ unless set), as GCC's libasan lacks what
# Clang's instrumentation calls.
ASAN_RUNTIME = $$($(CXX) --version | grep -q clang && echo "libclang_rt.asan-$$(uname -m).so" || echo libasan.so)
ASAN_ENV := LD_PRELOAD="$$($(CXX) -print-file-name=$(ASAN_RUNTIME)) $$($(CXX) -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  PYTHONMALLOC=malloc PYTHONPATH=$(ASAN_DIR):hostsim

# The tesselon-odds command is installed as it stands, with the stand-in host its replay plays on,
# and the PyInstaller hooks: a change to any of them reinstalls.
SOURCES += $(wildcard odds/report/*.py) $(wildcard hostsim/*.py) $(wildcard tesselon_pyinstaller/*.py)

# What the tests run on is listed once, in pyproject.toml's `test` extra: this prints it, PyInstaller
# apart (`bundle`) or without it (`rest`).
TEST_REQUIREMENTS = $(VPY) -c 'import sys, tomllib; listed = tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"]["test"]; print(*[r for r in listed if r.lower().startswith("pyinstaller") == (sys.argv[1] == "bundle")], sep="\n")'
# The suite runs in workers (make test: one a core), each taking tests two at a time as it
# finishes them: the long ones, which a parallel run puts first (tests/conftest.py), start at
# once, each on a worker of its own, and the short ones fill in around them. The ten longest are
# listed at the end.
PYTEST_WORKERS := --dist load --maxschedchunk 2 --durations=10
# Under the sanitizers a worker, or a child process it starts, holds up to a gigabyte or so: one
# worker for every two gigabytes free when the run starts, and no more than one a core.
ASAN_WORKERS = $$(awk -v cores="$$(nproc)" '/^MemAvailable:/ { n = int($$2 / 2097152); print (n < 1 ? 1 : (n > cores ? cores : n)) }' /proc/meminfo)

.PHONY: test test-asan demo bench valgrind install windows clean

$(VENV)/.ready: pyproject.toml
	@[ -n "$(PY312)" ] || { echo "CPython 3.12 not found: set PYTHON=/path/to/python3.12" >&2; exit 1; }
	@"$(PY312)" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' || { echo "$(PY312) is not CPython 3.12" >&2; exit 1; }
	"$(PY312)" -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q "scikit-build-core>=0.10" cmake ninja
	$(TEST_REQUIREMENTS) rest > $(VENV)/test-requirements.txt
	$(VPY) -m pip install -q -r $(VENV)/test-requirements.txt
	$(TEST_REQUIREMENTS) bundle > $(VENV)/bundle-requirements.txt
	$(VPY) -m pip install -q -r $(VENV)/bundle-requirements.txt || echo "PyInstaller could not be installed: the bundle test will be skipped" >&2
	touch $@

$(VENV)/.installed: $(VENV)/.ready $(SOURCES)
	$(VPY) -m pip install -q --no-build-isolation .
	touch $@

install: $(VENV)/.installed

# The linter and the C++ style first: they take a second and need no build.
test: $(VENV)/.installed
	$(VPY) -m ruff check .
	$(VENV)/bin/clang-format --dry-run -Werror $(filter %.cpp %.hpp,$(SOURCES)) bench/*.cpp
	$(VPY) -m pytest -q -n auto $(PYTEST_WORKERS)

# The same suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer.
$(ASAN_DIR)/.built: $(VENV)/.ready $(SOURCES)
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER="$(CXX)" -DTESSELON_SANITIZE=ON -DPython_EXECUTABLE="$(CURDIR)/$(VPY)" -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$(CURDIR)/$(ASAN_DIR)"
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake --build $(ASAN_DIR)
	touch $@

# The release build is installed too: the packaging tests check the stubs as installed.
test-asan: $(VENV)/.installed $(ASAN_DIR)/.built
	$(ASAN_ENV) $(VPY) -m pytest -q -n $(ASAN_WORKERS) $(PYTEST_WORKERS)

# A short session and a short estimate of the installed modules under valgrind.
valgrind: $(VENV)/.installed
	$(VPY) tools/valgrind_check.py

demo: $(VENV)/.installed
	PYTHONPATH=hostsim $(VPY) demo.py $(DEMO_ARGS)

# The generator-only floor the benchmark compares against, built like the modules.
build/bench/spin_floor: $(VENV)/.ready bench/spin_floor.cpp strategy/spin_stream.hpp strategy/mt19937.hpp strategy/draws.hpp strategy/draws.cpp rules/bet_set.hpp native/cpu.hpp native/cpu.cpp CMakeLists.txt
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DPython_EXECUTABLE="$(CURDIR)/$(VPY)"
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" cmake --build build/bench --target spin_floor

# The plain transcription compiled by Cython, as it stands and with typed locals: what a Python
# developer reaches for first. Cython comes into .venv for the benchmark only.
BENCH_CYTHON := build/bench-cython
$(BENCH_CYTHON)/.built: $(VENV)/.ready bench/plain_rules.py bench/plain_rules_typed.pxd
	$(VPY) -m pip install -q Cython setuptools
	rm -rf $(BENCH_CYTHON) && mkdir -p $(BENCH_CYTHON)
	cp bench/plain_rules.py $(BENCH_CYTHON)/plain_rules.py
	cp bench/plain_rules.py $(BENCH_CYTHON)/plain_rules_typed.py
	cp bench/plain_rules_typed.pxd $(BENCH_CYTHON)/plain_rules_typed.pxd
	cd $(BENCH_CYTHON) && "$(CURDIR)/$(VPY)" -m Cython.Build.Cythonize -i -3 -q -j 2 plain_rules.py plain_rules_typed.py
	touch $@

# The exact odds' benchmark is pinned like the simulation's, where taskset exists: to the last
# core the run may use, as core 0 takes the most interrupts (here it ran the ranking 17% slower).
bench: $(VENV)/.installed build/bench/spin_floor $(BENCH_CYTHON)/.built
	PYTHONPATH=hostsim:tests $(VPY) bench/bench.py $(BENCH_ARGS)
	PYTHONPATH=hostsim $$(command -v taskset >/dev/null && \
	  echo taskset -c $$($(VPY) -c 'import os; print(max(os.sched_getaffinity(0)))')) $(VPY) bench/odds_bench.py
	PYTHONPATH=hostsim $(VPY) bench/spin_logs_bench.py

# The three modules cross-built for 64-bit Windows with mingw-w64, which is installed here where
# missing (Debian's packages), and checked: tools/windows/build.py. Output: build/windows/.
MINGW_PACKAGES := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
windows: $(VENV)/.ready
	@command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-dlltool >/dev/null || { \
	  echo "Installing mingw-w64: $(MINGW_PACKAGES)"; \
	  SUDO=$$([ "$$(id -u)" = 0 ] || echo sudo); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $(MINGW_PACKAGES) >/dev/null; }
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" $(VPY) tools/windows/build.py

clean:
	rm -rf build $(VENV)
