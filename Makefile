# Set-up and entry points. `make demo` and `make test` install what the
# build needs (Debian packages), configure, build and run.

BUILD    ?= build
SANBUILD ?= build-sanitize
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

PACKAGES := cmake g++ pkg-config libcups2-dev libicu-dev googletest libgtest-dev \
            libbenchmark-dev nlohmann-json3-dev libedit-dev

.PHONY: all deps build demo test test-normal sanitize bench clean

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

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANBUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DPDE_SANITIZE=ON -DPDE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps $(SANBUILD)/CMakeCache.txt
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

test: test-normal sanitize

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/bench_host.sh"; bench/bench_host.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANBUILD)
