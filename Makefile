# Two entry points for a fresh machine:
#   make demo   installs what is needed and runs the examples
#   make test   installs what is needed and runs every test (C++ and Python)
PYTHON ?= python3
BUILD ?= build
JOBS ?= $(shell nproc)
# Python-side builds, virtual environments and wheels live here (ignored by git).
PYBUILD ?= build-py
PYENV_ROOT ?= $(shell pyenv root 2>/dev/null || echo $(HOME)/.pyenv)
PIP_QUIET ?= -q
SHELL := /bin/bash

.PHONY: demo test system-deps cpp-test python-package python-install python-test python-test-numpy1 \
        python-test-versions bench

# GoogleTest for the C++ tests; ccache, which CMake uses as compiler launcher when it
# finds it, so that every build after the first (C++ tests and pip's build of the
# module alike) recompiles only what changed.
system-deps:
	@if [ ! -f /usr/include/gtest/gtest.h ] || ! command -v ccache >/dev/null; then \
	  apt-get update -qq && apt-get install -y -qq libgtest-dev ccache; \
	fi

cpp-test: system-deps
	cmake -S . -B $(BUILD) -G Ninja -DMOLVARINE_BUILD_TESTS=ON -DMOLVARINE_BUILD_PYTHON=OFF
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The package into the default interpreter (NumPy comes as its dependency). The build
# tools are installed beside it and the build runs without pip's isolated environment,
# so that the build directory (build-py/, see pyproject.toml) and ccache are reused:
# a second run rebuilds nothing that did not change.
BUILD_TOOLS = "scikit-build-core>=0.10" "numpy>=2"
python-package: system-deps
	$(PYTHON) -m pip install $(PIP_QUIET) $(BUILD_TOOLS)
	$(PYTHON) -m pip install $(PIP_QUIET) --no-build-isolation .

# The same, with the test tools. SciPy and mpmath are the oracles of the fitting tests
# (they are skipped without them), so every interpreter the tests run under gets them.
TEST_TOOLS = pytest scipy mpmath
python-install: python-package
	$(PYTHON) -m pip install $(PIP_QUIET) $(TEST_TOOLS)

# pytest exits 5 when it collected nothing: that fails here like any other exit code.
python-test: python-install
	cd tests/python && $(PYTHON) -m pytest -q -p no:cacheprovider .

# The same tests against NumPy 1.26 at run time (the module is still built against
# NumPy 2 headers in pip's isolated build environment).
python-test-numpy1: python-install
	$(PYTHON) -m venv $(PYBUILD)/venv-numpy1
	$(PYBUILD)/venv-numpy1/bin/python -m pip install $(PIP_QUIET) "numpy<2" $(TEST_TOOLS)
	$(PYBUILD)/venv-numpy1/bin/python -m pip install $(PIP_QUIET) --no-deps --force-reinstall .
	@$(PYBUILD)/venv-numpy1/bin/python -c "import numpy; assert numpy.__version__.startswith('1.'), numpy.__version__; print('numpy', numpy.__version__)"
	cd tests/python && ../../$(PYBUILD)/venv-numpy1/bin/python -m pytest -q -p no:cacheprovider .

# Every other CPython >= 3.11 that pyenv has on this machine (absent ones are skipped).
python-test-versions:
	@default=$$($(PYTHON) -c 'import sys; print("%d.%d" % sys.version_info[:2])'); \
	found=0; \
	for py in $(PYENV_ROOT)/versions/*/bin/python3; do \
	  [ -x "$$py" ] || continue; \
	  ver=$$("$$py" -c 'import sys; print("%d.%d" % sys.version_info[:2]) if sys.version_info >= (3, 11) else None' 2>/dev/null); \
	  [ -n "$$ver" ] && [ "$$ver" != "None" ] && [ "$$ver" != "$$default" ] || continue; \
	  case " $$seen " in *" $$ver "*) continue;; esac; seen="$$seen $$ver"; \
	  found=1; venv=$(PYBUILD)/venv-$$ver; \
	  echo "== CPython $$ver ($$py)"; \
	  "$$py" -m venv "$$venv" && \
	  "$$venv/bin/python" -m pip install $(PIP_QUIET) . $(TEST_TOOLS) && \
	  (cd tests/python && ../../"$$venv/bin/python" -m pytest -q -p no:cacheprovider .) || exit 1; \
	done; \
	[ $$found = 1 ] || echo "no further CPython >= 3.11 found under $(PYENV_ROOT)"

test: cpp-test python-test python-test-numpy1 python-test-versions

demo: python-package
	$(PYTHON) examples/mineral_eos.py
	$(PYTHON) examples/thermal_mgo.py
	$(PYTHON) examples/fit_mineral_eos.py

# The array benchmark compares with a bare C++ loop, built with the C++ tests.
bench: python-package system-deps
	cmake -S . -B $(BUILD) -G Ninja -DMOLVARINE_BUILD_TESTS=ON -DMOLVARINE_BUILD_PYTHON=OFF
	cmake --build $(BUILD) -j $(JOBS) --target bare_loop_bench
	$(PYTHON) -m pip install $(PIP_QUIET) scipy
	MOLVARINE_BARE_LOOP=$(BUILD)/bench/bare_loop_bench $(PYTHON) bench/bench_arrays.py
	$(PYTHON) bench/bench_thermal.py
	$(PYTHON) bench/bench_fit.py
	$(PYTHON) bench/bench_native_fit.py
	$(PYTHON) bench/bench_robustness.py
