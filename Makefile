# Quillmere: `make run` starts the dialog, `make test` runs every test. Both install what is missing.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# Warnings are errors in CI.
WERROR := $(if $(CI),ON,OFF)

PACKAGES := g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libcli11-dev libwxgtk3.2-dev xvfb xauth libcdio-utils time

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test run bench demo clean

all: build

deps:
	@missing=""; \
	for package in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$package 2>/dev/null | grep -q "ok installed" || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILL_WERROR=$(WERROR)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

run: build
	@if [ -x $(BUILD_DIR)/app/patcher ] && [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/app/patcher; \
	else \
	  echo "The dialog needs a display (and the app/ build). Use the command line instead:"; \
	  echo "  $(BUILD_DIR)/cli/patcher-cli --help"; \
	fi

bench: build
	@for benchmark in $(BUILD_DIR)/bench/*_bench; do echo "== $$benchmark"; $$benchmark; done

# A synthetic release-like image and a patch, patched by the command line: the main job, no game needed.
demo: build
	rm -rf $(BUILD_DIR)/demo
	$(BUILD_DIR)/tests/demo/make-demo-files $(BUILD_DIR)/demo
	$(BUILD_DIR)/cli/patcher-cli info $(BUILD_DIR)/demo/patch.qpf
	$(BUILD_DIR)/cli/patcher-cli check $(BUILD_DIR)/demo/image.bin
	$(BUILD_DIR)/cli/patcher-cli apply $(BUILD_DIR)/demo/image.bin $(BUILD_DIR)/demo/patch.qpf
	-$(BUILD_DIR)/cli/patcher-cli check $(BUILD_DIR)/demo/image.bin

clean:
	rm -rf $(BUILD_DIR)
