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
            evince

.PHONY: all deps build demo pictures test test-normal sanitize fuzz fuzz-build fuzz-smoke bench deb clean

all: build

# Installs the missing Debian packages; does nothing when all are present.
# Installing needs root: as root it runs apt-get itself, otherwise through
# sudo where there is one (a minimal machine may have none).
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; \
	  elif command -v sudo > /dev/null; then SUDO=sudo; \
	  else echo "make deps: installing packages needs root; run make as root (or with sudo), or as root: apt-get install$$missing" >&2; exit 1; \
	  fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# One line for each target.
.PHONY: help
help:
	@echo "make [TARGET] [JOBS=N] [BUILD=DIR] [CMAKE_FLAGS=...] [FUZZ_SECONDS=N]"
	@echo "  JOBS: compile jobs at once (default: the processors, $(JOBS) here); BUILD: the build folder ($(BUILD))"
	@echo "  all          the same as build (the default)"
	@echo "  deps         installs the missing Debian packages the build and tests need (as root, or with sudo)"
	@echo "  build        configures $(BUILD)/ and builds"
	@echo "  demo         builds, then runs the demonstration session on the sample PPD"
	@echo "  test         test-normal, sanitize and fuzz-smoke: the whole test suite"
	@echo "  test-normal  builds and runs the test suite (ctest) in $(BUILD)/"
	@echo "  sanitize     the suite under ASan and UBSan, built by GCC and by clang, then tsan"
	@echo "  tsan         the log's thread tests under ThreadSanitizer ($(TSANBUILD)/)"
	@echo "  fuzz         each fuzz target for FUZZ_SECONDS seconds ($(FUZZ_SECONDS))"
	@echo "  fuzz-build   builds the fuzz targets ($(FUZZBUILD)/)"
	@echo "  fuzz-smoke   each fuzz target for 10 seconds"
	@echo "  bench        the benchmarks, each against its baseline; fails when a goal is missed"
	@echo "  soak         each test that starts a server SOAK_RUNS times on two busy cores (as root)"
	@echo "  pictures     draws docs/pictures from the sample PPDs"
	@echo "  deb          the Debian packages in $(BUILD)/ (jobaccounting2, libpdeplatformN, libpdeplatform-dev)"
	@echo "  clean        removes the build folders"
	@echo "  help         this list"

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The build is quiet here (its log is shown only when it fails), so that
# what is printed is the session.
demo: deps $(BUILD)/CMakeCache.txt
	@echo "building $(BUILD) (log in $(BUILD)/build.log)"
	@cmake --build $(BUILD) -j $(JOBS) > $(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; exit 1; }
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
	@cd $(BUILD) && { ctest --output-on-failure -j $(JOBS); echo $$? > ctest.status; } 2>&1 | tee ctest.out; \
	skipped=$$(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$$/\1/p' ctest.out); \
	[ -z "$$skipped" ] || echo "Why tests were skipped:"; \
	for name in $$skipped; do \
	  awk -v name="$$name" '$$2 == "Testing:" && $$3 == name { found = 1; next } \
	    found && /^Output:$$/ { getline; out = 1; next } out && /^<end of output>$$/ { exit } \
	    out { printf "%s%s\n", (shown++ ? "    " : "  " name ": "), $$0 } \
	    END { if (!shown) print "  " name ": (it printed no reason)" }' Testing/Temporary/LastTest.log; \
	done; exit $$(cat ctest.status)

$(SANBUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DPDE_SANITIZE=ON -DPDE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

$(SANCLANGBUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(SANCLANGBUILD) -DCMAKE_BUILD_TYPE=Debug -DPDE_SANITIZE=ON -DPDE_BUILD_BENCH=OFF \
	  $(CMAKE_FLAGS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (with float-cast-overflow), built by GCC and by clang, whose checks differ.
sanitize: deps $(SANBUILD)/CMakeCache.txt $(SANCLANGBUILD)/CMakeCache.txt
	@for dir in $(SANBUILD) $(SANCLANGBUILD); do \
	  echo "== $$dir"; cmake --build $$dir -j $(JOBS) || exit 1; \
	  (cd $$dir && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)) || exit 1; \
	done

$(TSANBUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(TSANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDE_TSAN=ON -DPDE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

# The log's thread tests under ThreadSanitizer, which cannot share a build
# with AddressSanitizer; only the log tests and the bundle are built.
.PHONY: tsan
tsan: deps $(TSANBUILD)/CMakeCache.txt
	cmake --build $(TSANBUILD) -j $(JOBS) --target log_tests JobAccount2PDE
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSANBUILD)/tests/log_tests
sanitize: tsan

$(FUZZBUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDE_FUZZ=ON \
	  -DPDE_BUILD_TESTS=OFF -DPDE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

fuzz-build: deps $(FUZZBUILD)/CMakeCache.txt
	cmake --build $(FUZZBUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS from its seeds (fuzz/corpus/NAME and the
# folders fuzz/targets.txt names, such as samples/ppd, read only); what it
# finds goes to $(FUZZBUILD)/corpus/NAME, crashes to $(FUZZBUILD)/crashes.
fuzz: fuzz-build
	@mkdir -p $(FUZZBUILD)/crashes; status=0; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$t; \
	  seeds=$$(awk -v t=$$t '$$1 == t { $$1 = ""; print }' fuzz/targets.txt); \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp $(FUZZBUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -artifact_prefix=$(FUZZBUILD)/crashes/$$t- $(FUZZBUILD)/corpus/$$t fuzz/corpus/$$t $$seeds \
	    > $(FUZZBUILD)/$$t.log 2>&1 || status=1; \
	  execs=$$(grep -o 'stat::number_of_executed_units: *[0-9]*' $(FUZZBUILD)/$$t.log | grep -o '[0-9]*$$'); \
	  [ -n "$$execs" ] || execs=$$(grep -Eo '#[0-9]+' $(FUZZBUILD)/$$t.log | tail -n 1 | tr -d '#'); \
	  crashes=$$(ls $(FUZZBUILD)/crashes 2>/dev/null | grep -c "^$$t-" || true); \
	  echo "fuzz $$t: $${execs:-0} executions, $$crashes crashes ($(FUZZ_SECONDS) s)"; \
	done; exit $$status

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=10

test: test-normal sanitize fuzz-smoke

# Measurements (not part of `make test`): each prints a table of goals and
# fails when one is missed; every program runs even after a miss.
bench: build
	@status=0; for b in bench_open bench_keys bench_lifecycle; do echo "== $$b"; $(BUILD)/bench/$$b || status=1; done; \
	echo "== bench/bench_host.sh"; bench/bench_host.sh $(BUILD) || status=1; \
	echo "== bench/bench_gtk.py"; /usr/bin/python3 bench/bench_gtk.py $(BUILD) || status=1; \
	echo "== bench/bench_module.py"; /usr/bin/python3 bench/bench_module.py $(BUILD) || status=1; \
	echo "== bench/bench_agent.py"; /usr/bin/python3 bench/bench_agent.py $(BUILD) $(CURDIR); \
	  s=$$?; [ $$s = 0 ] || [ $$s = 77 ] || status=1; exit $$status

# Each test that starts a server, a display or a bus (ctest label soak),
# SOAK_RUNS times in a row on two cores kept busy (not part of `make test`;
# as root): every failure with its output, a tally, and a failure status
# when any run failed.
SOAK_RUNS ?= 20
.PHONY: soak
soak: build
	tests/soak.sh $(BUILD) $(SOAK_RUNS)

# The Debian packages of the build: $(BUILD)/PACKAGE_VERSION_ARCH.deb for
# jobaccounting2, libpdeplatformN and libpdeplatform-dev; those of an
# earlier build go first, so that ./$(BUILD)/*.deb names this build's only.
deb: build
	rm -f $(BUILD)/*.deb
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANBUILD) $(SANCLANGBUILD) $(TSANBUILD) $(FUZZBUILD)
