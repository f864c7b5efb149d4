# make demo   builds the tool and runs it on the example run directory
# make test   builds a Release and a sanitizer build and runs every test in both,
#             then the fuzzers for FUZZ_SECONDS each (FUZZ_SECONDS=0 skips them)
# make fuzz   builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# make bench  builds the benchmarks (see bench/README.md)

BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
FUZZ_SECONDS ?= 60
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all release sanitize demo test bench fuzz install clean

all: release

$(BUILD)/release/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD)/release $(GEN) -DCMAKE_BUILD_TYPE=Release

$(BUILD)/sanitize/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD)/sanitize $(GEN) -DCMAKE_BUILD_TYPE=Debug -DVETRA_SANITIZE=ON -DVETRA_BENCH=OFF

release: $(BUILD)/release/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/release -j $(JOBS)

sanitize: $(BUILD)/sanitize/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/sanitize -j $(JOBS)

demo: release
	rm -rf $(BUILD)/demo
	cp -r examples/hourly $(BUILD)/demo
	cd $(BUILD)/demo && printf 'y\n' | ../release/vetra

test: release sanitize
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/sanitize && ctest --output-on-failure -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) BUILD=$(BUILD) JOBS=$(JOBS) bash tests/fuzz/run_fuzzers.sh

fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) BUILD=$(BUILD) JOBS=$(JOBS) bash tests/fuzz/run_fuzzers.sh

bench: release

install: release
	$(CMAKE) --install $(BUILD)/release

clean:
	rm -rf $(BUILD)
