# make demo      builds the tool alone and runs it on the example run directory
# make test      installs what the tests need (tools/install-test-deps.sh: as root
#                with apt-get, otherwise it prints the apt-get line and stops;
#                INSTALL_DEPS=no skips it), builds a Release and a sanitizer build
#                and runs every test in both, then the fuzzers for FUZZ_SECONDS
#                each (FUZZ_SECONDS=0 skips them)
# make install   installs the tool, its man page and its bash completion (and
#                the Python module, in lib/python3/dist-packages, where
#                pybind11 and python3-dev were found) under PREFIX (default /usr/local; PREFIX=$HOME/.local needs no root);
#                DESTDIR stages the install below another root
# make deb       a Debian package of the tool (cpack), in build/release
# make fuzz      builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# make bench     builds the benchmarks (see bench/README.md)

BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
CPACK   ?= cpack
PREFIX  ?=
# Extra cmake arguments for configuring the builds.
CONFIGURE_FLAGS ?=
FUZZ_SECONDS ?= 60
# no: make test takes the machine as it is.
INSTALL_DEPS ?= yes
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# CI (CI set in the environment) builds with warnings as errors.
WERROR  := $(if $(CI),-DVETRA_WERROR=ON)

.PHONY: all release tool sanitize demo test bench fuzz install deb clean

all: release

$(BUILD)/release/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD)/release $(GEN) -DCMAKE_BUILD_TYPE=Release $(WERROR) $(CONFIGURE_FLAGS)

$(BUILD)/sanitize/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD)/sanitize $(GEN) -DCMAKE_BUILD_TYPE=Debug -DVETRA_SANITIZE=ON -DVETRA_BENCH=OFF $(WERROR) $(CONFIGURE_FLAGS)

release: $(BUILD)/release/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/release -j $(JOBS)

# The tool alone: no tests, no benchmarks.
tool: $(BUILD)/release/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/release -j $(JOBS) --target vetra

sanitize: $(BUILD)/sanitize/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/sanitize -j $(JOBS)

demo: tool
	rm -rf $(BUILD)/demo
	cp -r examples/hourly $(BUILD)/demo
	cd $(BUILD)/demo && printf 'y\n' | ../release/vetra

# The tests need GoogleTest. A build configured without it is configured
# again first, in case it has been installed since.
tests_ready = grep -q '^VETRA_TESTS_READY:INTERNAL=ON' $(BUILD)/$(1)/CMakeCache.txt || \
	{ $(CMAKE) $(BUILD)/$(1) >/dev/null && \
	  grep -q '^VETRA_TESTS_READY:INTERNAL=ON' $(BUILD)/$(1)/CMakeCache.txt; } || \
	{ echo "make test: the tests need GoogleTest, which cmake did not find in $(BUILD)/$(1):" \
	       "install it (Debian: apt-get install libgtest-dev; tools/install-test-deps.sh installs" \
	       "every test tool)" \
	       "and run make test again" >&2; exit 1; }

# What the tests need is installed before anything is configured.
test:
	@if [ "$(INSTALL_DEPS)" != no ]; then bash tools/install-test-deps.sh; fi
	@$(MAKE) --no-print-directory $(BUILD)/release/CMakeCache.txt $(BUILD)/sanitize/CMakeCache.txt
	@$(call tests_ready,release)
	@$(call tests_ready,sanitize)
	$(MAKE) --no-print-directory release sanitize
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/sanitize && ctest --output-on-failure -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) BUILD=$(BUILD) JOBS=$(JOBS) bash tests/fuzz/run_fuzzers.sh

fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) BUILD=$(BUILD) JOBS=$(JOBS) bash tests/fuzz/run_fuzzers.sh

bench: release

# The Python module too, where the build has it.
install: tool
	@if grep -q '^VETRA_PYTHON_READY:INTERNAL=ON' $(BUILD)/release/CMakeCache.txt; then \
	  $(CMAKE) --build $(BUILD)/release -j $(JOBS) --target vetra_python; fi
	$(CMAKE) --install $(BUILD)/release $(if $(PREFIX),--prefix $(PREFIX))

# The tool and the package's own files (the man page and the changelog
# compressed).
deb: $(BUILD)/release/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/release -j $(JOBS) --target vetra vetra_package_files
	cd $(BUILD)/release && $(CPACK) -G DEB

clean:
	rm -rf $(BUILD)
