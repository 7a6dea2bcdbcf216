# The two everyday commands: `make run` and `make test`. Everything else is for developers.
BUILD   ?= build
ASAN    ?= build-asan
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
ARGS    ?=

.PHONY: all run run-server test asan bench deb deps clean

all: $(BUILD)/.built

deps:
	@tools/install-deps

# Configured as the Debian packages are, so that the package test packs this
# tree instead of building another.
$(BUILD)/CMakeCache.txt: | deps
	tools/make-deb --configure $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"

$(BUILD)/.built: deps $(BUILD)/CMakeCache.txt FORCE
	cmake --build $(BUILD) -j $(JOBS)
	@touch $@

# A lesson needs only the program and its window module, not the tests.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target velmora
	./$(BUILD)/velmora $(ARGS)

# The classroom server: every browser that opens its page gets a lesson.
run-server: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target velmora-serve
	./$(BUILD)/velmora-serve $(ARGS)

test: $(BUILD)/.built
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: $(BUILD)/.built
	./$(BUILD)/bench/velmora-microbench
	./$(BUILD)/bench/velmora-bench $(BUILD)/velmora
	@if [ -x $(BUILD)/bench/velmora-window-bench ]; then ./$(BUILD)/bench/velmora-window-bench $(BUILD)/velmora; fi
	@if [ -x $(BUILD)/bench/velmora-serve-bench ]; then ./$(BUILD)/bench/velmora-serve-bench $(BUILD)/velmora-serve $(BUILD)/velmora; fi
	./$(BUILD)/velmora-report-bench $(BUILD)/velmora-report

# The Debian packages velmora and velmora-window, in this folder; VELMORA_MAINTAINER="Name <mail>"
# names their maintainer.
VELMORA_MAINTAINER ?=
deb: deps
	JOBS=$(JOBS) VELMORA_MAINTAINER="$(VELMORA_MAINTAINER)" tools/make-deb

clean:
	rm -rf $(BUILD) $(ASAN) build-deb

FORCE:
