# Wraps CMake. `make` builds the tools into build/bin, `make test` builds and
# runs every test, `make example` builds and runs the example program.

BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build deps test example install clean bench

all: build

# Installs the compiler, CMake and GoogleTest when one of them is missing.
deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	command -v make >/dev/null 2>&1 || missing="$$missing make"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The example machine's files: runtime.run, c.olb and the linked programs.
EXAMPLES := $(BUILD)/examples
ORVSIM := $(BUILD)/tests/orvsim
# Where `make install` puts runtime.run and c.olb (point ORVCLIB here).
ORVLIB := $(PREFIX)/lib/orv

example: build
	sh examples/build-examples.sh $(BUILD)/bin $(EXAMPLES)
	@echo; echo "== hello.map"; cat $(EXAMPLES)/hello/hello.map; echo
	@echo; echo "== hello.bin"; od -An -tx1 $(EXAMPLES)/hello/hello.bin
	@echo; echo "== orvsim hello.bin"; $(ORVSIM) $(EXAMPLES)/hello/hello.bin
	@echo; echo "== orvsim calc.bin"; $(ORVSIM) $(EXAMPLES)/calc/calc.bin

install: build
	sh examples/build-examples.sh $(BUILD)/bin $(EXAMPLES)
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(ORVLIB)
	install -m 755 $(BUILD)/bin/orva $(BUILD)/bin/orvstow $(BUILD)/bin/orvbind $(DESTDIR)$(PREFIX)/bin
	install -m 644 $(EXAMPLES)/runtime.run $(EXAMPLES)/c.olb $(DESTDIR)$(ORVLIB)

# Times the tools on large generated inputs (in $(BUILD)/bench/work) and
# prints each figure beside its target. Not part of `make test`.
bench: build
	sh bench/run.sh $(BUILD)/bin $(BUILD)/bench $(BUILD)/bench/work

clean:
	rm -rf $(BUILD)
