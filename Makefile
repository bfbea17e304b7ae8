# Two entry points for a fresh Debian 12 machine:
#   make run   - install what is missing, build, start the resident host on the default simulated machine
#   make test  - install what is missing, build, run every test through ctest
# `make run` builds the programs as users run them (optimised, no
# sanitizers, no tests) in build/; `make test` builds its own trees with
# clang: every test under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/, the threaded tests under ThreadSanitizer in build-tsan/.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
JOBS ?= $(shell nproc)
TEST_BUILD_TYPE ?= RelWithDebInfo

# Debian packages the build and the tests need.
PACKAGES := build-essential cmake pkg-config lld clang libclang-rt-14-dev \
	qtbase5-dev qtdeclarative5-dev qttools5-dev-tools \
	qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-window2 \
	qml-module-qtquick-layouts qml-module-qtquick-dialogs qml-module-qtgraphicaleffects \
	ninja-build libgtest-dev libgmock-dev googletest libbenchmark-dev libcurl4-openssl-dev \
	xvfb xauth libgl1-mesa-dri libxcb1-dev libx11-dev libxtst-dev libxext-dev \
	dbus-daemon libdbus-1-dev at-spi2-core libatspi2.0-dev \
	libavcodec-dev libavformat-dev libswscale-dev libavutil-dev \
	fonts-dejavu-core fonts-wqy-microhei \
	ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
	gstreamer1.0-plugins-bad gstreamer1.0-libav \
	python3 strace

FUZZ_BUILD_DIR ?= build-fuzz

# The sanitized trees (the tests' and the fuzzing harnesses') are built with
# clang, whose runtimes (the sanitizers', libFuzzer) are in libclang-rt.
SANITIZED_TOOLCHAIN := CC=clang CXX=clang++
SANITIZED_MARKER := CMAKE_CXX_COMPILER:FILEPATH=.*clang++

.PHONY: run test run-test run-tsan build build-test build-tsan deps bench fuzz sweep clean

deps:
	@./.ci/install-deps $(PACKAGES)

# The compilers and the linker run with glibc's heap on transparent huge
# pages where the kernel grants them on request (glibc 2.35 on; older ones
# ignore the setting): a compiler touches hundreds of megabytes of heap, and
# taking them 2 MB at a time instead of 4 kB cuts a compile's page faults
# tenfold and its time by a sixth here.
BUILD_ENV = GLIBC_TUNABLES=$${GLIBC_TUNABLES:+$$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1

# cmake is asked to configure only a tree that is not configured yet (or was
# configured otherwise by an earlier version of this file): a configured tree
# checks its own build files at each build. The trees build with Ninja, which
# finds in a fraction of a second that nothing changed.
# $(call configure,tree,markers,cmake options): configures the tree unless
# its cache holds a line matching each marker; a cache of another generator
# or compiler is dropped.
configure = ( for marker in $(2) CMAKE_GENERATOR:INTERNAL=Ninja; do grep -qsx "$$marker" $(1)/CMakeCache.txt || exit 1; done ) || \
	{ rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles && cmake -G Ninja -S . -B $(1) $(3) >/dev/null; }

build: deps
	@$(call configure,$(BUILD_DIR),KX_SANITIZE:BOOL=OFF,-DCMAKE_BUILD_TYPE=Release -DKX_SANITIZE=OFF -DKX_TESTS=OFF)
	@$(BUILD_ENV) cmake --build $(BUILD_DIR) --parallel $(JOBS)

build-test: deps
	@export $(SANITIZED_TOOLCHAIN); $(call configure,$(TEST_BUILD_DIR),KX_SANITIZE:BOOL=ON $(SANITIZED_MARKER),-DCMAKE_BUILD_TYPE=$(TEST_BUILD_TYPE))
	@$(BUILD_ENV) cmake --build $(TEST_BUILD_DIR) --parallel $(JOBS)

build-tsan: deps
	@export $(SANITIZED_TOOLCHAIN); $(call configure,$(TSAN_BUILD_DIR),KX_THREAD_SANITIZER:BOOL=ON $(SANITIZED_MARKER),-DCMAKE_BUILD_TYPE=$(TEST_BUILD_TYPE) -DKX_THREAD_SANITIZER=ON)
	@$(BUILD_ENV) cmake --build $(TSAN_BUILD_DIR) --parallel $(JOBS) --target kx_tsan_tests

# The host opens its launcher on the X display when there is one, else on a
# private X server; tools/run-host says where, and where the log and the
# machine are.
run: build
	@./tools/run-host $(BUILD_DIR)/bin

# A test that fails is run once more (its first failure stays in the output):
# the GUI tests share the machine with a private X server and Mesa's
# renderer threads each, and one run must not stop a build for a stray hitch.
# The two trees are built one after the other, each with a job per core,
# and then both trees' tests run side by side: the tests spend much of their
# time waiting on their peers and X servers, which leaves cores to the other
# tree's tests. Nothing is built beside the tests: a test takes page faults
# by the hundred thousand, and in this kind of virtual machine a fault costs
# the more the more processes take them at once. On 8 cores, building the
# ThreadSanitizer tree at the lowest priority beside the AddressSanitizer
# tree's build and then its tests took 12:28 and 5,420 CPU-s; building it
# after the other, before any test, took 10:47 and 4,330 CPU-s on the same
# day. The AddressSanitizer tests are the longest path, so the
# ThreadSanitizer tests run at the lowest priority, on the cores they leave.
# A test takes more CPU the more tests run beside it, and a few long tests
# set the time the run takes: on 8 cores the AddressSanitizer tests took
# 468 s and 3030 CPU-s eight at a time, 479 s and 1996 CPU-s five at a time.
# They run three quarters as many at a time as there are cores. The
# ThreadSanitizer tests mostly wait, and at the lowest priority they get
# little of a busy machine: they run three eighths as many, and end before
# the others.
ASAN_TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 6 / 8 > 2 ? $(JOBS) * 6 / 8 : 2 )))
TSAN_TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 / 8 > 1 ? $(JOBS) * 3 / 8 : 1 )))
CTEST_RUN = ctest --output-on-failure --repeat until-pass:2 --parallel

test: deps
	@$(MAKE) --no-print-directory build-test
	@$(MAKE) --no-print-directory build-tsan
	@$(MAKE) --no-print-directory -j2 run-test run-tsan

run-test: build-test
	@cd $(TEST_BUILD_DIR) && $(CTEST_RUN) $(ASAN_TEST_JOBS)

run-tsan: build-tsan
	@cd $(TSAN_BUILD_DIR) && nice -n 19 $(CTEST_RUN) $(TSAN_TEST_JOBS)

# Every scenario of tests/sweep/scenarios.py with a fault at each path it
# touches, on the sanitized programs (README.md, "Tests"); `make test` runs
# the first scenario of each program.
SWEEP_JOBS ?= $(shell echo $$(( $(JOBS) / 2 > 1 ? $(JOBS) / 2 : 1 )))
sweep: build-test
	@python3 tests/sweep/sweep.py --bin $(TEST_BUILD_DIR)/bin --jobs $(SWEEP_JOBS)

# The user-interface benchmarks run under a private X server.
bench: deps
	@$(call configure,build-bench,KX_BENCH:BOOL=ON,-DCMAKE_BUILD_TYPE=Release -DKX_SANITIZE=OFF -DKX_BENCH=ON)
	@$(BUILD_ENV) cmake --build build-bench --parallel $(JOBS) --target kx_bench kx_launcher_bench kx_controls_bench kx_settings_bench \
		kx_mirova_bench kx_info_bench kx_display_bench kx_wydex_page_bench kx_gaming_page_bench
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_bench
	@./build-bench/bin/kx_mirova_bench
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_launcher_bench
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_controls_bench --dpi 1
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_controls_bench --dpi 2
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_settings_bench --dpi 1
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_settings_bench --dpi 2
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_settings_bench --dpi 1 --after-preload
	@./build-bench/bin/kx_info_bench
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_display_bench
	@./tests/support/run-with-xvfb --screen 5760x2160 ./build-bench/bin/kx_wydex_page_bench
	@for games in 100 1000 2000; do ./tests/support/run-with-xvfb ./build-bench/bin/kx_gaming_page_bench --games $$games || exit 1; done
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_gaming_page_bench --games 2000 --idle
	@./tests/support/run-with-xvfb ./build-bench/bin/kx_gaming_page_bench --games 1000 --flood

# The fuzzing harnesses, built with clang in a tree of their own; run by
# hand (README.md).
fuzz: deps
	@export $(SANITIZED_TOOLCHAIN); $(call configure,$(FUZZ_BUILD_DIR),KX_FUZZ:BOOL=ON $(SANITIZED_MARKER),-DCMAKE_BUILD_TYPE=$(TEST_BUILD_TYPE) -DKX_FUZZ=ON -DKX_TESTS=OFF)
	@$(BUILD_ENV) cmake --build $(FUZZ_BUILD_DIR) --parallel $(JOBS) --target kx_fuzz

clean:
	@rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(TSAN_BUILD_DIR) build-bench $(FUZZ_BUILD_DIR)
