# Velmora: `make run` starts the app, `make test` runs every test. Both install what is missing first.
BUILD ?= build
, := ,
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# What the app needs to run: the window, the command line and the script worker.
APP_TARGETS = velmora velmora-cli velmora-js-worker
# The end-to-end tests also drive the updater's test build.
E2E_TARGETS = $(APP_TARGETS) velmora-update-test

.PHONY: all run test bench fuzz bootstrap bootstrap-run build build-app build-e2e build-asan configure configure-run \
	test-cpp test-asan test-fuzz test-tsan test-ui test-e2e clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh test

bootstrap-run:
	@bash scripts/bootstrap.sh run

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: bootstrap $(BUILD)/build.ninja
configure-run: bootstrap-run $(BUILD)/build.ninja

# Everything in the plain build, test programs included (for working on the C++ tests with a debugger).
build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-app: configure-run
	cmake --build $(BUILD) -j $(JOBS) --target $(APP_TARGETS)

build-e2e: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(E2E_TARGETS)

# With a display: the desktop app. Without one: the engine headless through velmora-cli.
run: build-app
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/src/host/velmora; \
	else echo "No display: the example's test suite against its own mock services."; \
	exec scripts/run-example.sh $(BUILD)/src/cli/velmora-cli; fi

# The C++ tests run once, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer;
# the app the end-to-end tests drive is the plain (GCC) build, so both compilers see the code.
test: build-e2e test-cpp test-ui test-e2e

# Sanitizer builds, each in a folder of its own (ccache keeps rebuilds short), optimised lightly
# with line tables for readable reports. A report ends the test program with a failure: UBSan
# does not recover, ASan and LSan abort on their first finding.
ASAN_BUILD ?= $(BUILD)-asan
TSAN_BUILD ?= $(BUILD)-tsan
SANITIZER_CFLAGS = -O1 -g1 -fno-omit-frame-pointer -fno-sanitize-recover=all
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/sanitizers/ubsan.supp \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp
# Test programs left out of the pass, as a regular expression over program names (each with its
# reason in tests/sanitizers/README.md); none today.
ASAN_EXCLUDE ?=
# ThreadSanitizer covers the threaded parts: HTTP client and mock servers (net), the mock
# services and the test runner, and the script worker.
TSAN_PROGRAMS = velmora_net_tests velmora_mocks_tests velmora_testing_tests velmora_execution_tests velmora_requests_tests
# Seconds each fuzz target runs in `make test` (`make fuzz` runs them longer).
FUZZ_TEST_SECONDS ?= 10
# Targets left out of that short run, as a regular expression over their names; none today.
FUZZ_TEST_SKIP ?=

# $(1) folder, $(2) sanitizers, $(3) extra cmake arguments
define sanitizer_configure
	cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=Sanitizer -DVELMORA_BUILD_HOST=ON $(3) \
		"-DCMAKE_CXX_FLAGS=-fsanitize=$(2) $(SANITIZER_CFLAGS)" "-DCMAKE_C_FLAGS=-fsanitize=$(2) $(SANITIZER_CFLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$(2)"
endef

# clang with coverage hooks, so the fuzz targets built in the same folder fuzz for real.
ASAN_CMAKE = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_BUILD_FUZZ=ON

build-asan: configure
	$(call sanitizer_configure,$(ASAN_BUILD),address$(,)undefined$(,)fuzzer-no-link,$(ASAN_CMAKE))
	nice -n 10 cmake --build $(ASAN_BUILD) -j $(JOBS) --target velmora_all_tests velmora_all_fuzz

test-cpp: build-asan
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900 \
		$(if $(ASAN_EXCLUDE),-LE '$(ASAN_EXCLUDE)')
	bash fuzz/run.sh $(ASAN_BUILD) $(FUZZ_TEST_SECONDS) $(JOBS) '$(FUZZ_TEST_SKIP)'

# The former name of the sanitizer pass.
test-asan: test-cpp

# Run before landing changes to threaded code.
test-tsan: configure
	$(call sanitizer_configure,$(TSAN_BUILD),thread,)
	nice -n 10 cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_PROGRAMS)
	$(SANITIZER_ENV) setarch -R ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) --timeout 900 \
		-L '^($(subst $(eval) ,|,$(TSAN_PROGRAMS)))$$'

test-ui: bootstrap
	cd ui && npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings && npx vitest run

# The real app under Xvfb, driven by WebKitWebDriver.
test-e2e: build-e2e
	VELMORA_BINARY=$(CURDIR)/$(BUILD)/src/host/velmora xvfb-run -a -s "-screen 0 1600x1000x24" \
		bash -c 'cd tests/e2e && npm test'

bench: bootstrap
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bash bench/run.sh $(BUILD)-bench

# Every fuzz target for FUZZ_SECONDS each (libFuzzer with ASan and UBSan, built with clang).
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_HOST=OFF \
		-DVELMORA_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined"
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	bash fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(ASAN_BUILD) $(TSAN_BUILD)
