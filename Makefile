# Velmora: `make run` starts the app, `make test` runs every test. Both install what is missing first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= 2

.PHONY: all run test bench fuzz bootstrap build configure test-cpp test-ui test-e2e clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: bootstrap $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# With a display: the desktop app. Without one: the engine headless through velmora-cli.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/src/host/velmora; \
	else echo "No display: the example's test suite against its own mock services."; \
	exec scripts/run-example.sh $(BUILD)/src/cli/velmora-cli; fi

test: build test-cpp test-ui test-e2e

test-cpp:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

test-ui:
	cd ui && npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings && npx vitest run

# The real app under Xvfb, driven by WebKitWebDriver.
test-e2e:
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
	bash fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
