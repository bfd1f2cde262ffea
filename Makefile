# Quillmere: `make run` starts the dialog, `make test` runs every test once, `make test-all` every
# pass CI makes. They install what is missing.

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
BUILD_TYPE ?= RelWithDebInfo
# Warnings are errors in CI.
WERROR := $(if $(CI),ON,OFF)

PACKAGES := g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libcli11-dev libwxgtk3.2-dev nettle-dev xvfb xauth libcdio-utils time \
            clang libclang-rt-14-dev xdelta3 \
            desktop-file-utils lintian dpkg-dev file man-db mame-tools

# The Windows build: MinGW-w64, Wine to run its tests, and what the wxWidgets build script needs.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb xauth \
                    x11-utils x11-apps python3 \
                    dpkg-dev googletest libcli11-dev zip unzip bc

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-windows build test test-all test-sanitized test-tsan run bench demo fuzz fuzz-smoke install uninstall deb test-deb \
        lintian \
        windows test-windows clean

all: build

# Installs the listed Debian packages that are missing.
define install_missing
	@missing=""; \
	for package in $(1); do \
	  dpkg-query -W -f='$${Status}' $$package 2>/dev/null | grep -q "ok installed" || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-windows:
	$(call install_missing,$(WINDOWS_PACKAGES))

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILL_WERROR=$(WERROR)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

# Builds take a job per core (JOBS), the tests two a core (TEST_JOBS): most of their time is spent
# waiting on the disk and on the programs they start, not on a core. Each makes its own files and
# images, and none measures time.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

# Every test once.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

# Every pass CI makes, in order: the tests; the core and command-line tests again under the
# sanitizers and under ThreadSanitizer; the Debian package built, installed and checked; each
# fuzzer briefly; and the Windows build with its tests under Wine.
test-all: test test-sanitized test-tsan test-deb fuzz-smoke test-windows

# The core and command-line tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# The dialog's tests stay out: the toolkit's own allocations would drown the report. So do the
# tests on an image of a real disc's size (FullSize in their names): they take the same paths as
# the small images, at a size that only adds minutes under the sanitizers; and so do the tests that
# have the real chdman compress a CD (WithChdman in their names): the run's side of them is taken
# under the sanitizers by the tests with the stand-in chdman. Warnings are errors in
# CI here too: GCC's sanitizer instrumentation finds paths the ordinary build does not.
test-sanitized: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_WERROR=$(WERROR) \
	  -DQUILL_SANITIZE=ON -DQUILL_BUILD_GUI=OFF -DQUILL_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_DIR)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(TEST_JOBS) -L "core|cli" -E "FullSize|WithChdman"

# The core's test programs again under ThreadSanitizer: the run writes and checks on two threads.
# Only the core's programs whose code runs on more than one thread are built (the patch decoder's
# run on one; the command line's tests run the same core through a process each, and the dialog's
# toolkit has threads of its own), and the tests with the real chdman stay out as above, and so
# does the table that kills an in-place run at each of its file operations (InPlaceEndKill): it
# starts a run per operation, each minutes long under ThreadSanitizer, to look at what a killed
# process leaves on the disk, which the ordinary and sanitizer passes check. Any report fails the
# target.
TSAN_TESTS := platform_tests image_tests run_tests translator_tests memory_tests
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_WERROR=$(WERROR) \
	  -DQUILL_TSAN=ON -DQUILL_BUILD_GUI=OFF -DQUILL_BUILD_BENCH=OFF
	cmake --build $(TSAN_DIR) --target $(TSAN_TESTS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(TEST_JOBS) -L core -E "WithChdman|InPlaceEndKill"

# The dialog and the command line, with what they link (not the tests and benchmarks); then the
# dialog starts.
run: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) --target patcher patcher-cli -j $(JOBS)
	@echo "The command line is $(BUILD_DIR)/cli/patcher-cli (patcher-cli --help)."
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/app/patcher; \
	else \
	  echo "The dialog needs a display. Use the command line instead: $(BUILD_DIR)/cli/patcher-cli --help"; \
	fi

bench: build
	@for benchmark in $(BUILD_DIR)/bench/*_bench; do echo "== $$benchmark"; $$benchmark; done

# A synthetic release-like image and a patch, patched by the command line: the main job, no game
# needed. A second, unpatched copy of the image is left for the dialog (make run).
DEMO_DIR := $(BUILD_DIR)/demo
demo: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) --target make-demo-files patcher-cli -j $(JOBS)
	rm -rf $(DEMO_DIR)
	$(BUILD_DIR)/tests/demo/make-demo-files $(DEMO_DIR)
	mkdir -p $(DEMO_DIR)/for-the-dialog
	cp $(DEMO_DIR)/image.bin $(DEMO_DIR)/patch.qpf $(DEMO_DIR)/for-the-dialog/
	$(BUILD_DIR)/cli/patcher-cli info $(DEMO_DIR)/patch.qpf
	$(BUILD_DIR)/cli/patcher-cli check $(DEMO_DIR)/image.bin
	$(BUILD_DIR)/cli/patcher-cli apply $(DEMO_DIR)/image.bin $(DEMO_DIR)/patch.qpf
	@echo "Checking again: a patched image is no longer the release it was made from."
	$(BUILD_DIR)/cli/patcher-cli check $(DEMO_DIR)/image.bin || true
	@echo
	@echo "For the dialog (make run), an unpatched image and its patch:"
	@echo "  Iso:        $(abspath $(DEMO_DIR))/for-the-dialog/image.bin"
	@echo "  Patch file: $(abspath $(DEMO_DIR))/for-the-dialog/patch.qpf"

# Installs quillmere (the dialog), quillmere-cli, their manual pages, the desktop entry and the
# icons under PREFIX; DESTDIR stages the files elsewhere, as packagers do.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Removes the files that the last `make install` from this build wrote, as its install manifest
# lists them (run it as you ran make install, with sudo if that needed it).
uninstall:
	packaging/uninstall.sh $(BUILD_DIR)/install_manifest.txt

# The Debian package, into dist/. Its dependencies come from dpkg-shlibdeps.
DIST_DIR ?= dist
deb: build
	rm -rf $(BUILD_DIR)/cpack && mkdir -p $(DIST_DIR)
	cd $(BUILD_DIR) && cpack -G DEB -B cpack
	cp $(BUILD_DIR)/cpack/*.deb $(DIST_DIR)/
	@ls -l $(DIST_DIR)/*.deb

# Installs the package into this machine with dpkg, checks the installed programs, desktop entry,
# icons and manual pages, and removes it again.
test-deb: deb
	tests/package/check_deb.sh $$(ls -t $(DIST_DIR)/quillmere_*.deb | head -n 1)

lintian: deb
	lintian -I --pedantic $$(ls -t $(DIST_DIR)/quillmere_*.deb | head -n 1)

# Fuzzing with libFuzzer in its own clang build: each target for FUZZ_SECONDS, its corpus kept in
# $(FUZZ_DIR)/fuzz/corpus, crashes written to $(FUZZ_DIR)/fuzz/artifacts; fails on any crash.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
# fuzzer:largest input
FUZZERS := decode_block_fuzzer:4096 patch_entry_fuzzer:16384 patch_run_fuzzer:32768 make_patch_fuzzer:16384 \
           cue_sheet_fuzzer:4096

$(FUZZ_DIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILL_WERROR=$(WERROR) -DQUILL_FUZZ=ON -DQUILL_BUILD_GUI=OFF -DQUILL_BUILD_BENCH=OFF

fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) --target fuzzers
	@status=0; for pair in $(FUZZERS); do \
	  fuzzer=$${pair%%:*}; maxlen=$${pair##*:}; dir=$(FUZZ_DIR)/fuzz; \
	  mkdir -p $$dir/corpus/$$fuzzer $$dir/artifacts/$$fuzzer; \
	  echo "== $$fuzzer for $(FUZZ_SECONDS) s"; \
	  $$dir/$$fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$$maxlen -timeout=60 -print_final_stats=1 \
	    -artifact_prefix=$$dir/artifacts/$$fuzzer/ $$dir/corpus/$$fuzzer $$dir/seeds/$$fuzzer \
	    || { echo "== $$fuzzer found a crash: see $$dir/artifacts/$$fuzzer/"; status=1; }; \
	done; exit $$status

# The short run CI makes after the tests.
fuzz-smoke:
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# Windows: both programs cross-built with MinGW-w64, statically, into dist/quillmere-VERSION-win64.zip.
# wxWidgets for Windows is built once per machine from Debian's sources, into ~/.cache/quillmere/.
WIN_BUILD_DIR ?= build-win
VERSION := $(shell grep -o -m 1 'Quillmere VERSION [0-9.]*' CMakeLists.txt | cut -d ' ' -f 3)
export WINEDEBUG ?= -all

windows: deps-windows
	@prefix=$$(nice -n 10 tools/windows/build-wx-mingw.sh) && \
	cmake -S . -B $(WIN_BUILD_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILL_WERROR=$(WERROR) -DQUILL_BUILD_BENCH=OFF \
	  -DwxWidgets_CONFIG_EXECUTABLE=$$prefix/bin/wx-config
	cmake --build $(WIN_BUILD_DIR)
	tools/windows/package.sh $(WIN_BUILD_DIR) $(DIST_DIR) $(VERSION)

# The core and command-line tests under Wine, then the zip's programs as a user runs them.
test-windows: build windows
	cd $(WIN_BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)
	tools/windows/test-programs.sh $(BUILD_DIR) $(DIST_DIR)/quillmere-$(VERSION)-win64.zip \
	  $(WIN_BUILD_DIR)/patcher-windows.png

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(WIN_BUILD_DIR) $(DIST_DIR)
