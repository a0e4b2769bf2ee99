# make run   installs what is missing, builds, starts the desktop on the stand-in daemon
# make test  installs what is missing, builds, runs every test
# With CI=true, `make test` also builds and runs the tests under ASan and UBSan.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: deps build build-asan test test-asan run bench bindings clean

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
ifeq ($(CI),true)
	$(MAKE) test-asan
endif

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 \
	UBSAN_OPTIONS=suppressions=$(CURDIR)/cmake/sanitizers/ubsan.supp:print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD)/apps/desktop/core/zarn-desktop ]; then \
	  ./scripts/run-desktop.sh $(BUILD); \
	else \
	  echo "the desktop program is not built yet"; exit 1; \
	fi

# Rewrites the page's bindings (apps/desktop/web/src/bindings.ts) from the command catalogue.
bindings: build
	cmake --build $(BUILD) --target bindings

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
