# Entry points: make build, make run (HMINFO on the default virtual PC), make test,
# make install (PREFIX=/usr/local, DESTDIR for a staged install).
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory

.PHONY: setup build run test install asan-test bench compare screenshots format clean

setup:
	@scripts/setup

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# From the DOS tools folder, as a technician runs it: the SCSI tool is looked
# for in the current directory, and the report lands there too.
run: build
	cd $(BUILD)/dos && ./HMINFO.EXE $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Installs the build (make build first) under DESTDIR/PREFIX; the installed
# programs find their files from PREFIX.
install:
	@test -f $(BUILD)/CMakeCache.txt || { echo "make install: no build in $(BUILD); run make build first" >&2; exit 1; }
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

asan-test: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHMPC_SANITIZE=ON -DHMPC_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# Whole-process timings side by side with lspci and the floor of a run.
compare: build
	bench/compare_runs.sh $(BUILD)

# The fleet's web pages in headless Chromium, a screenshot of each kept in
# $(BUILD)/screenshots/ for a person to look at.
screenshots: build
	ctest --test-dir $(BUILD) --output-on-failure -R '^Pages/Browser\.'
	@ls -1 $(BUILD)/screenshots/*.png

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
