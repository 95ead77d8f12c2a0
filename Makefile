# Entry points. On a fresh machine: `make run` or `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The browser and window tests spend much of their time waiting for a window
# or a page, and in pauses that check nothing more happens: two of them more
# than processors keep the processors busy meanwhile. (Four more made the
# browser stretch of a cold two-core run no shorter on a busy machine, and
# four window tests lost input or missed a mark.) Since they start first and
# took every slot, the other tests ran only after them, on processors the
# waiting browser tests had left idle: two slots more than the browser tests
# may take let the other tests fill those gaps.
E2E_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
TEST_JOBS ?= $(shell echo $$(( $(E2E_JOBS) + 2 )))
RELEASE_DIR := build/release
DEV_DIR := build/dev
CI_DIR := build/ci

# Let fresh clones in other folders reuse the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all setup bench-setup configure build test run bench dev dev-test fuzz format clean

all: build

setup:
	@bash scripts/setup

$(RELEASE_DIR)/build.ninja:
	@cmake --preset release >/dev/null

configure: setup $(RELEASE_DIR)/build.ninja

build: configure
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

# Tests build in a folder of their own with light optimisation and no debug
# information: a cold build on a two-core machine stays well inside CI's time.
# The npm packages (some ten seconds of one processor on a fresh clone) install
# while CMake configures the folder (some seconds of another): configuring
# reads none of them, and both need only the system packages. The browser
# tests run beside the build (scripts/build-and-test).
test:
	@bash scripts/setup --system
	@bash scripts/setup --npm & npm=$$!; configured=0; \
	  [ -f $(CI_DIR)/build.ninja ] || cmake --preset ci >/dev/null || configured=$$?; \
	  wait $$npm && exit $$configured
	@bash scripts/build-and-test $(CI_DIR) $(JOBS) $(E2E_JOBS) $(TEST_JOBS)

# Builds only the two programs it runs (not the tests or benchmarks), shows the
# main job on the bundled sample, then starts the application: a window where
# a display exists, otherwise the front end served on loopback.
RUN_OUT := build/run
run: configure
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target folivane-tool folivane-desktop
	@bash scripts/run-sample $(RELEASE_DIR)/bin $(RUN_OUT)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Opening the Folivane window (close it to return)."; \
	  $(RELEASE_DIR)/bin/folivane-desktop; \
	else \
	  echo "No display: serving the front end on loopback (Ctrl-C stops it)."; \
	  $(RELEASE_DIR)/bin/folivane-desktop --http-bridge; \
	fi

bench-setup:
	@bash scripts/setup --bench

bench: bench-setup build
	@bash bench/run.sh $(RELEASE_DIR)

# Retrains the learned stages' tree ensembles on a training set built by
# bench/learned/build_training.sh and labelled by bench/learned/labels.sh, into
# libs/pdf-engine/models (tools/learned/retrain.sh; about half an hour).
.PHONY: models
models:
	@[ -n "$$FOLIVANE_TRAINING_SET" ] || { echo "make models: set FOLIVANE_TRAINING_SET to a training set (bench/learned/build_training.sh, then labels.sh)" >&2; exit 2; }
	@bash tools/learned/retrain.sh "$$FOLIVANE_TRAINING_SET"

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer.
dev: setup
	@[ -f $(DEV_DIR)/build.ninja ] || cmake --preset dev >/dev/null
	@cmake --build $(DEV_DIR) -j $(JOBS)

dev-test: dev
	@ctest --test-dir $(DEV_DIR) -j $(JOBS) --output-on-failure --timeout 1200

fuzz: setup
	@[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

format:
	@bash scripts/format

clean:
	@rm -rf build
