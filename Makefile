# make run   installs what is missing, builds, starts the desktop on the stand-in daemon
#            and the stand-in sign-in server
# make test  installs what is missing, builds, runs every test
# make package  builds the Debian package of the desktop
# make lint  the page's ESLint and Prettier checks, the C++ layout of changed lines
# make soak  a few minutes of page calls against a misbehaving stand-in daemon (not in make test)
# With CI=true, `make test` also builds (with clang 16) and runs the tests under ASan and UBSan
# and the tests labelled `threads` under ThreadSanitizer, checks that a
# packager's Release configuration builds, and runs the soak for 60 s.
# `make test-tsan` builds the programs of the tests labelled `threads` (the
# worker pool, the blocking pool, the hand-off to the main thread) under
# ThreadSanitizer and runs those tests. The sanitizer options and suppressions
# reach the tests from CMake, so ctest run by hand in a sanitizer tree has them.
# `make fuzz` builds the libFuzzer targets of fuzz/ with clang 16 in build-fuzz/
# and runs each for FUZZ_SECONDS (20); with CI=true `make test` runs them for
# 20 s each, two at a time (as `make fuzz` does).

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
RELEASE_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
# Targets run side by side.
FUZZ_PARALLEL ?= 2
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# Development and CI builds treat warnings as errors.
CMAKE_DEV  := -DZARN_WERROR=ON
CLANG      := -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16

.PHONY: deps lint build build-asan build-tsan build-release build-fuzz test test-asan test-tsan fuzz run bench bindings package clean

deps:
	@./scripts/install-deps.sh

# Configured again when this file changes, so that its settings reach old trees.
$(BUILD)/build.ninja: Makefile
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_DEV)

# clang: it compiles this tree in about 60 % of g++'s time, and g++ makes
# UBSan's data for every check an instrumented global, which each start of a
# test program then pays for.
$(ASAN_BUILD)/build.ninja: Makefile
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON $(CMAKE_DEV) $(CLANG)

$(TSAN_BUILD)/build.ninja: Makefile
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_SANITIZE_THREAD=ON $(CMAKE_DEV)

# Its own tree and compiler: the fuzz targets need clang's libFuzzer.
$(FUZZ_BUILD)/build.ninja: Makefile
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE= -DZARN_FUZZ=ON $(CLANG)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Kept cheap for CI: no flag of the packager's build may turn a warning into an
# error, and the library whose -O3 warning once broke it still builds.
# A packager's configuration has only the build type, nothing of ours.
# Only the programs of the tests labelled `threads`.
build-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target zarn-thread-tests

build-release: deps
	cmake -S . -B $(RELEASE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	@if grep -q -e '-Werror' $(RELEASE_BUILD)/build.ninja; then \
	  echo "a Release build must not treat warnings as errors"; exit 1; \
	fi
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target zarn-json

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-all

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
ifeq ($(CI),true)
	$(MAKE) build-release
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) fuzz FUZZ_SECONDS=20
	ZARN_SOAK_SECONDS=60 $(MAKE) soak
endif

fuzz: build-fuzz
	./scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

run: build
	@if [ -x $(BUILD)/apps/desktop/core/zarn-desktop-run ]; then \
	  ./scripts/run-desktop.sh $(BUILD); \
	else \
	  echo "the desktop program is not built yet"; exit 1; \
	fi

# The Debian package of the desktop, $(BUILD)/zarn-desktop_<version>_<arch>.deb.
package: build
	cmake --build $(BUILD) --target package

# The page's ESLint and Prettier checks and the C++ layout of the lines changed
# since .clang-format-base (the tests labelled lint; no compiling needed).
lint: deps $(BUILD)/build.ninja
	ctest --test-dir $(BUILD) --output-on-failure -L lint

# Rewrites the page's bindings (apps/desktop/web/src/bindings.ts) from the command catalogue.
bindings: build
	cmake --build $(BUILD) --target bindings

# A few minutes of page calls against a stand-in daemon that answers slowly,
# drops connections and restarts; ZARN_SOAK_SECONDS sets how long (180).
soak: build
	libs/shell/tests/with-display.sh $(BUILD)/apps/desktop/core/zarn-desktop-soak

# Each ratio is printed beside its target, and the run ends with a table of
# every target, its figure and whether it was met; it fails when one was
# missed or a figure is missing. serde_json is a peer where Debian's Rust
# toolchain and serde crates are or can be installed (scripts/install-deps.sh
# --bench; never for `make test`).
bench: build
	@./scripts/install-deps.sh --bench || echo "serde_json: Debian's cargo and serde crates could not be installed"
	@JOBS=$(JOBS) ./scripts/run-benches.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD)
