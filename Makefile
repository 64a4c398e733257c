# Set-up and entry points. `make demo` and `make test` install what the
# build needs (Debian packages), configure, build and run.

BUILD    ?= build
SANBUILD ?= build-sanitize
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_ppd fuzz_strings fuzz_nib fuzz_formatters fuzz_checks fuzz_script
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

PACKAGES := cmake g++ pkg-config libcups2-dev libicu-dev googletest libgtest-dev \
            libbenchmark-dev nlohmann-json3-dev libedit-dev clang libclang-rt-dev \
            libcairo2-dev libpango1.0-dev fonts-dejavu-core \
            cups-daemon cups-client cups-core-drivers \
            libgtk-3-dev xvfb xauth xdotool python3-pyatspi at-spi2-core dbus-daemon dbus-x11 imagemagick

.PHONY: all deps build demo pictures test test-normal sanitize fuzz fuzz-build fuzz-smoke bench clean

all: build

# Installs the missing Debian packages; does nothing when all are present.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/host/pdehost --plugin $(BUILD)/JobAccount2PDE.plugin \
	  --ppd samples/ppd/JobAccounting.ppd --user-name "Demo User" samples/demo.pdehost

# Refreshes the committed pictures in docs/pictures from the sample PPDs.
pictures: build
	docs/pictures/pictures.sh $(BUILD)
	@# The real dialog under a private X server (skipped, saying why, where it cannot run).
	PDE_DIALOG_PICTURES=$(CURDIR)/docs/pictures tests/dialog/run.sh $(BUILD)/host/pdedialog \
	  $(BUILD)/JobAccount2PDE.plugin $(BUILD)/tests/ipp_job_attrs $(CURDIR); s=$$?; [ $$s = 0 ] || [ $$s = 77 ]

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANBUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DPDE_SANITIZE=ON -DPDE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps $(SANBUILD)/CMakeCache.txt
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

$(FUZZBUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDE_FUZZ=ON \
	  -DPDE_BUILD_TESTS=OFF -DPDE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

fuzz-build: deps $(FUZZBUILD)/CMakeCache.txt
	cmake --build $(FUZZBUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS from its seeds (fuzz/corpus/NAME, read only);
# what it finds goes to $(FUZZBUILD)/corpus/NAME, crashes to $(FUZZBUILD)/crashes.
fuzz: fuzz-build
	@mkdir -p $(FUZZBUILD)/crashes; status=0; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$t; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp $(FUZZBUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -artifact_prefix=$(FUZZBUILD)/crashes/$$t- $(FUZZBUILD)/corpus/$$t fuzz/corpus/$$t \
	    > $(FUZZBUILD)/$$t.log 2>&1 || status=1; \
	  execs=$$(grep -o 'stat::number_of_executed_units: *[0-9]*' $(FUZZBUILD)/$$t.log | grep -o '[0-9]*$$'); \
	  [ -n "$$execs" ] || execs=$$(grep -Eo '#[0-9]+' $(FUZZBUILD)/$$t.log | tail -n 1 | tr -d '#'); \
	  crashes=$$(ls $(FUZZBUILD)/crashes 2>/dev/null | grep -c "^$$t-" || true); \
	  echo "fuzz $$t: $${execs:-0} executions, $$crashes crashes ($(FUZZ_SECONDS) s)"; \
	done; exit $$status

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=10

test: test-normal sanitize fuzz-smoke

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/bench_host.sh"; bench/bench_host.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANBUILD)
