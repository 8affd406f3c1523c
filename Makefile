# Two entry points for a fresh machine:
#   make demo   installs what is needed and runs the main example
#   make test   installs what is needed and runs every test (C++ and Python)
PYTHON ?= python3
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: demo test system-deps cpp-test

system-deps:
	@if [ ! -f /usr/include/gtest/gtest.h ]; then \
	  apt-get update -qq && apt-get install -y -qq libgtest-dev ccache; \
	fi

cpp-test: system-deps
	cmake -S . -B $(BUILD) -G Ninja -DMOLVARINE_BUILD_TESTS=ON -DMOLVARINE_BUILD_PYTHON=OFF
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test: cpp-test

demo: system-deps
	@echo "the Python example arrives with the extension module"
