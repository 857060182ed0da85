# Convenience targets; the build itself is CMake with Ninja.
BUILD ?= build
RUN_BUILD ?= build-run
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc)
# Installs the Debian packages a target needs when they are missing (as
# root or through sudo; otherwise it prints the apt-get line and stops).
# The list is tools/prerequisites.
SETUP ?= tools/setup

.PHONY: all build run test test-sanitize test-thread test-cluster bench fuzz deb autopkgtest clean

all: build

build:
	$(SETUP) run test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the door (no tests or benchmarks, so neither GoogleTest nor
# Google Benchmark is needed) and starts it in local mode in this terminal,
# working in the scratch directory run/ (ignored by git).
run:
	$(SETUP) run
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTESSALINE_TESTS=OFF -DTESSALINE_BENCH=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target quib
	mkdir -p run
	cd run && ../$(RUN_BUILD)/quib -L

# Builds everything and runs every test.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(SETUP) run test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_SANITIZE=ON -DTESSALINE_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The thread tests under ThreadSanitizer, a build of its own: shared files
# and log lines from several threads, calls refused outside the session's
# thread. Only their test program is built.
test-thread:
	$(SETUP) run test
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_TSAN=ON -DTESSALINE_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '^threads\.'

# Builds the fuzz targets with clang's libFuzzer and the sanitizers, e.g.
#   build-fuzz/config_fuzz -max_total_time=600 fuzz/corpus/config
fuzz:
	$(SETUP) run fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_SANITIZE=ON \
		-DTESSALINE_LIBFUZZER=ON -DTESSALINE_TESTS=OFF -DTESSALINE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The several-machines test on a real distributed file system (GlusterFS in
# network namespaces, two FUSE mounts); needs root and /dev/fuse, skips with
# a message where it cannot run.
test-cluster: build
	$(SETUP) cluster
	tests/cluster/run.sh $(BUILD)

bench: build
	$(BUILD)/quib_bench

# The Debian packages (libtessaline7, libtessaline-dev, tessaline-console,
# quib, python3-tessaline) with dpkg-buildpackage from a copy of this tree
# in $(DEB_BUILD)/, where the .deb files land; then lintian's verdict on
# them (no error, no warning). tools/deb says how.
deb:
	$(SETUP) run deb
	tools/deb build $(DEB_BUILD) $(JOBS)
	tools/deb lintian $(DEB_BUILD)

# The packages' own tests (debian/tests) against the packages made by
# `make deb`, installed in a throw-away copy of this machine's root (needs
# root; skips with a message where it cannot run).
autopkgtest: deb
	$(SETUP) autopkgtest
	tools/deb autopkgtest $(DEB_BUILD)

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
