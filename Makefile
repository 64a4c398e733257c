# SPDX-License-Identifier: Apache-2.0
# Set-up and entry points. `make demo` and `make test` install what the
# build needs (Debian packages), configure, build and run.

BUILD    ?= build
SANBUILD ?= build-sanitize
SANCLANGBUILD ?= build-sanitize-clang
FUZZBUILD ?= build-fuzz
TSANBUILD ?= build-tsan
FUZZ_SECONDS ?= 60
# The fuzz targets, one a line with the folders of further seeds it reads
# (fuzz/CMakeLists.txt builds the same list).
FUZZ_TARGETS := $(shell cut -d' ' -f1 fuzz/targets.txt)
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# Tests run at once (ctest -j): twice the compile jobs, since the tests that
# start a server, a display or a bus spend much of their time waiting on
# them (on two cores the plain suite took 51 s with -j2, 33 s with -j4 and
# as long with -j6).
TESTJOBS ?= $(shell echo $$(($(JOBS) * 2)))
# How long make deps waits for another apt or dpkg run to let go of the
# package system's locks, in seconds.
DEPS_LOCK_WAIT ?= 600
# Each stage of make test through .ci/stage, which records how long it took.
STAGE := $(CURDIR)/.ci/stage
# Extra configure flags, e.g. -DPDE_WERROR=ON (read when a build directory
# is first configured).
CMAKE_FLAGS ?=

# The build tool's "Entering directory" lines say nothing here.
MAKEFLAGS += --no-print-directory

PACKAGES := cmake g++ pkg-config libcups2-dev libicu-dev googletest libgtest-dev \
            libbenchmark-dev nlohmann-json3-dev libedit-dev clang libclang-rt-dev \
            libcairo2-dev libpango1.0-dev fonts-dejavu-core \
            cups-daemon cups-client cups-core-drivers cups-ipp-utils \
            dpkg-dev groff-base man-db lintian desktop-file-utils python3-gi gir1.2-glib-2.0 \
            libgtk-3-dev libxtst-dev xvfb xauth xdotool python3-pyatspi at-spi2-core dbus-daemon dbus-x11 imagemagick \
            evince xdg-desktop-portal xdg-desktop-portal-gtk gir1.2-gtk-4.0 libglib2.0-bin

.PHONY: all deps build demo pictures test test-normal sanitize fuzz fuzz-build fuzz-smoke bench deb clean

all: build

# Installs the Debian packages dpkg does not hold installed; does nothing
# when all are (as root, or through sudo). It waits for another apt or dpkg
# run up to DEPS_LOCK_WAIT seconds (.ci/deps).
deps:
	@DEPS_LOCK_WAIT=$(DEPS_LOCK_WAIT) .ci/deps $(PACKAGES)

# One line for each target.
.PHONY: help
help:
	@echo "make [TARGET] [JOBS=N] [TESTJOBS=N] [BUILD=DIR] [CMAKE_FLAGS=...] [FUZZ_SECONDS=N]"
	@echo "  JOBS: compile jobs at once (default: the processors, $(JOBS) here); TESTJOBS: tests at once ($(TESTJOBS))"
	@echo "  BUILD: the build folder ($(BUILD))"
	@echo "  all          the same as build (the default)"
	@echo "  deps         installs the missing Debian packages the build and tests need (as root, or with sudo;"
	@echo "               waits DEPS_LOCK_WAIT seconds, $(DEPS_LOCK_WAIT), for another apt run)"
	@echo "  build        configures $(BUILD)/ and builds"
	@echo "  demo         builds pdehost and the bundle, then runs the demonstration session on the sample PPD"
	@echo "  test         test-normal, sanitize and fuzz-smoke: the whole test suite, then the time each stage took"
	@echo "  test-normal  builds and runs the test suite (ctest) in $(BUILD)/"
	@echo "  sanitize     the suite under ASan and UBSan, built by GCC and by clang, then tsan"
	@echo "  tsan         the log's thread tests under ThreadSanitizer ($(TSANBUILD)/)"
	@echo "  fuzz         each fuzz target for FUZZ_SECONDS seconds ($(FUZZ_SECONDS))"
	@echo "  fuzz-build   builds the fuzz targets ($(FUZZBUILD)/)"
	@echo "  fuzz-smoke   each fuzz target for 10 seconds"
	@echo "  bench        the benchmarks, each against its baseline; fails when a goal is missed"
	@echo "  soak         each test that starts a server SOAK_RUNS times on two busy cores (as root);"
	@echo "               SOAK_JOBS=N: within the whole suite at ctest -jN"
	@echo "  pictures     draws docs/pictures from the sample PPDs"
	@echo "  deb          the Debian packages in $(BUILD)/ (jobaccounting2, libpdeplatformN, libpdeplatform-dev)"
	@echo "  clean        removes the build folders"
	@echo "  help         this list"

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
$(BUILD)/CMakeCache.txt: | deps
	$(CONFIGURE)

build: deps $(BUILD)/CMakeCache.txt
	@$(STAGE) "build $(BUILD)" cmake --build $(BUILD) -j $(JOBS)

# Only what the session needs, pdehost and the bundle, is configured and
# built; quietly (the log is shown only when it fails), so that what is
# printed is the session.
demo: deps
	@echo "building pdehost and the bundle in $(BUILD) (log in $(BUILD)/build.log)"
	@mkdir -p $(BUILD); { [ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE); } > $(BUILD)/build.log 2>&1 && \
	  cmake --build $(BUILD) -j $(JOBS) --target pdehost JobAccount2PDE >> $(BUILD)/build.log 2>&1 || \
	  { cat $(BUILD)/build.log; exit 1; }
	@$(BUILD)/host/pdehost --plugin $(BUILD)/JobAccount2PDE.plugin \
	  --ppd samples/ppd/JobAccounting.ppd --user-name "Demo User" samples/demo.pdehost

# Refreshes the committed pictures in docs/pictures: pdehost's from the
# sample PPDs and the real dialog's screenshots under a private X server
# (skipped, saying why, where it cannot run). A picture is replaced only
# when its pixels differ, so a run that changes nothing leaves the tree
# clean; the dialog's run is logged in $(BUILD)/pictures-dialog.log.
pictures: build
	@docs/pictures/pictures.sh $(BUILD)

# The suite. ctest reports a skipped test (no cupsd, not root, ...) only as
# "Skipped"; each one's reason, the lines it printed, follows the report,
# read from ctest's log of the run.
test-normal: build
	@cd $(BUILD) && { $(STAGE) "tests $(BUILD)" ctest --output-on-failure -j $(TESTJOBS); echo $$? > ctest.status; } 2>&1 | \
	  tee ctest.out; \
	skipped=$$(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$$/\1/p' ctest.out); \
	[ -z "$$skipped" ] || echo "Why tests were skipped:"; \
	for name in $$skipped; do \
	  awk -v name="$$name" '$$2 == "Testing:" && $$3 == name { found = 1; next } \
	    found && /^Output:$$/ { getline; out = 1; next } out && /^<end of output>$$/ { exit } \
	    out { printf "%s%s\n", (shown++ ? "    " : "  " name ": "), $$0 } \
	    END { if (!shown) print "  " name ": (it printed no reason)" }' Testing/Temporary/LastTest.log; \
	done; exit $$(cat ctest.status)

# The checking builds (sanitizers, fuzzing) compile unity sources and
# precompiled headers (PDE_CHECK_BUILD, cmake/CheckBuild.cmake); the plain
# build compiles each file as it is written.
$(SANBUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DPDE_SANITIZE=ON -DPDE_BUILD_BENCH=OFF -DPDE_CHECK_BUILD=ON $(CMAKE_FLAGS)

$(SANCLANGBUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(SANCLANGBUILD) -DCMAKE_BUILD_TYPE=Debug -DPDE_SANITIZE=ON -DPDE_BUILD_BENCH=OFF \
	  -DPDE_CHECK_BUILD=ON $(CMAKE_FLAGS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (with float-cast-overflow), built by GCC and by clang, whose checks differ.
sanitize: deps $(SANBUILD)/CMakeCache.txt $(SANCLANGBUILD)/CMakeCache.txt
	@for dir in $(SANBUILD) $(SANCLANGBUILD); do \
	  echo "== $$dir"; $(STAGE) "build $$dir" cmake --build $$dir -j $(JOBS) || exit 1; \
	  (cd $$dir && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(STAGE) "tests $$dir" ctest --output-on-failure -j $(TESTJOBS)) || exit 1; \
	done

$(TSANBUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(TSANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDE_TSAN=ON -DPDE_BUILD_BENCH=OFF -DPDE_CHECK_BUILD=ON $(CMAKE_FLAGS)

# The log's thread tests under ThreadSanitizer, which cannot share a build
# with AddressSanitizer; only the log tests and the bundle are built.
.PHONY: tsan
tsan: deps $(TSANBUILD)/CMakeCache.txt
	@$(STAGE) "build $(TSANBUILD)" cmake --build $(TSANBUILD) -j $(JOBS) --target log_tests JobAccount2PDE
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(STAGE) "tests $(TSANBUILD)" $(TSANBUILD)/tests/log_tests
sanitize: tsan

$(FUZZBUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDE_FUZZ=ON \
	  -DPDE_BUILD_TESTS=OFF -DPDE_BUILD_BENCH=OFF -DPDE_CHECK_BUILD=ON $(CMAKE_FLAGS)

# Only the fuzz targets (and the bundle two of them load) are built.
fuzz-build: deps $(FUZZBUILD)/CMakeCache.txt
	@$(STAGE) "build $(FUZZBUILD)" cmake --build $(FUZZBUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

# Each target for FUZZ_SECONDS from its seeds (fuzz/corpus/NAME and the
# folders fuzz/targets.txt names, such as samples/ppd, read only), JOBS of
# them at a time; what it finds goes to $(FUZZBUILD)/corpus/NAME, crashes to
# $(FUZZBUILD)/crashes (fuzz/run.sh).
fuzz: fuzz-build
	@$(STAGE) "fuzz $(FUZZBUILD) ($(FUZZ_SECONDS) s a target)" fuzz/run.sh $(FUZZBUILD) $(FUZZ_SECONDS) $(JOBS)

fuzz-smoke:
	@$(MAKE) fuzz FUZZ_SECONDS=10

# The stages one after another, then how long each took (also when one
# failed: the table ends at the stage that failed).
test:
	@mkdir -p $(BUILD); times=$(CURDIR)/$(BUILD)/stage-times; : > $$times; start=$$(date +%s); \
	PDE_STAGE_TIMES=$$times $(MAKE) test-normal sanitize fuzz-smoke; status=$$?; \
	echo "== make test: the time each stage took"; \
	awk -F '\t' '{ printf "  %-48s %7.1f s%s\n", $$1, $$2, $$3 == 0 ? "" : "  (failed)"; sum += $$2 } \
	  END { printf "  %-48s %7.1f s\n", "all stages", sum }' $$times; \
	echo "  make test took $$(($$(date +%s) - start)) s"; exit $$status

# Measurements (not part of `make test`): each prints a table of goals and
# fails when one is missed; every program runs even after a miss.
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@status=0; for b in bench_open bench_keys bench_lifecycle; do echo "== $$b"; $(BUILD)/bench/$$b || status=1; done; \
	echo "== bench/bench_host.sh"; bench/bench_host.sh $(BUILD) || status=1; \
	echo "== bench/bench_gtk.py"; /usr/bin/python3 bench/bench_gtk.py $(BUILD) || status=1; \
	echo "== bench/bench_module.py"; /usr/bin/python3 bench/bench_module.py $(BUILD) || status=1; \
	echo "== bench/bench_module_dialog.py"; /usr/bin/python3 bench/bench_module_dialog.py $(BUILD) || status=1; \
	echo "== bench/bench_agent.py"; /usr/bin/python3 bench/bench_agent.py $(BUILD) $(CURDIR); \
	  s=$$?; [ $$s = 0 ] || [ $$s = 77 ] || status=1; \
	echo "== bench/bench_fleet.py"; /usr/bin/python3 bench/bench_fleet.py $(BUILD) $(CURDIR); \
	  s=$$?; [ $$s = 0 ] || [ $$s = 77 ] || status=1; exit $$status

# Each test that starts a server, a display or a bus (ctest label soak),
# SOAK_RUNS times in a row on two cores kept busy (not part of `make test`;
# as root): every failure with its output, a tally, and a failure status
# when any run failed. With SOAK_JOBS=N each run is the whole suite at
# ctest -jN, as make test runs it (with TESTJOBS at once), so each of
# those tests has others running beside it.
SOAK_RUNS ?= 20
.PHONY: soak
soak: build
	tests/support/soak.sh $(BUILD) $(SOAK_RUNS)

# The Debian packages of the build: $(BUILD)/PACKAGE_VERSION_ARCH.deb for
# jobaccounting2, libpdeplatformN and libpdeplatform-dev; those of an
# earlier build go first, so that ./$(BUILD)/*.deb names this build's only.
deb: build
	rm -f $(BUILD)/*.deb
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANBUILD) $(SANCLANGBUILD) $(TSANBUILD) $(FUZZBUILD)
