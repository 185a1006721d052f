# Wraps CMake. `make` builds the tools into build/bin, `make test` builds and
# runs every test and the example library's unit tests, then builds and runs
# the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan, `make example` builds and runs
# the example program.

BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build deps test test-sanitized libtest fuzz example install clean bench difftest difftest-deps web web-deps test-web web-test-deps

all: build

# Installs the compiler, CMake, GoogleTest, nlohmann-json, OpenSSL (for
# base64 in orvsim --dap), libedit (line editing in orvsim's monitor), lcov
# and xmllint (which judge orvsim's coverage and JUnit files in the tests),
# npm (which brings jsnes, the NES emulator the NES target's test runs its
# cartridge in) and Neovim (whose LSP client the orvls tests attach) when one
# of them is missing.
deps:
	@missing=""; \
	command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	command -v clang++ >/dev/null 2>&1 || missing="$$missing clang"; \
	command -v make >/dev/null 2>&1 || missing="$$missing make"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	[ -f /usr/include/nlohmann/json.hpp ] || missing="$$missing nlohmann-json3-dev"; \
	command -v srec_cat >/dev/null 2>&1 || missing="$$missing srecord"; \
	command -v man >/dev/null 2>&1 || missing="$$missing man-db"; \
	[ -f /usr/include/openssl/evp.h ] || missing="$$missing libssl-dev"; \
	command -v genhtml >/dev/null 2>&1 || missing="$$missing lcov"; \
	command -v xmllint >/dev/null 2>&1 || missing="$$missing libxml2-utils"; \
	command -v npm >/dev/null 2>&1 || missing="$$missing npm"; \
	command -v nvim >/dev/null 2>&1 || missing="$$missing neovim"; \
	[ -f /usr/include/editline/readline.h ] || missing="$$missing libedit-dev"; \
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

test: build difftest-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory libtest
	$(MAKE) --no-print-directory test-sanitized
	$(MAKE) --no-print-directory test-web

# The default library's own unit tests, run by orvsim --test as a project
# runs its own (examples/lib/test/Makefile), on the example machine and on
# each real one with its own library; results and coverage in
# $(BUILD)/examples/libtest/MACHINE.
LIBTEST_TARGETS := example c64 nes rom
libtest: build
	@for t in $(LIBTEST_TARGETS); do \
	  echo "== the library's unit tests on $$t"; \
	  $(MAKE) --no-print-directory -C examples/lib/test ORV=$(abspath $(BUILD)/bin) \
	    OUT=$(abspath $(BUILD)/examples/libtest) TARGET=$$([ $$t = example ] || echo $$t) || exit 1; \
	done

# The sanitized suite. Every report is written under $(SAN_REPORTS) and
# fails the run, also when it came from a tool whose exit status a test
# expected to be nonzero anyway.
SAN_BUILD ?= build-asan
# clang, because its UBSan honours log_path as GCC's does not.
SAN_CXX ?= clang++
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
SAN_REPORTS = $(abspath $(SAN_BUILD))/sanitizer-reports
SAN_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:exitcode=86:log_path=$(SAN_REPORTS)/asan \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$(SAN_REPORTS)/ubsan

$(SAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(SAN_CXX) \
	  -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)"

test-sanitized: deps $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)
	@rm -rf $(SAN_REPORTS) && mkdir -p $(SAN_REPORTS)
	@status=0; \
	(cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)) || status=1; \
	if [ -n "$$(ls -A $(SAN_REPORTS))" ]; then \
	  cat $(SAN_REPORTS)/*; echo "sanitizer reports in $(SAN_REPORTS)"; status=1; \
	fi; \
	exit $$status

# The example machine's files: runtime.run, c.olb and the linked programs.
EXAMPLES := $(BUILD)/examples
ORVSIM := $(BUILD)/bin/orvsim

# Every tool and the files of lib/orv, which the tutorial then uses, not
# the test suite.
EXAMPLE_TOOLS := orva orvstow orvbind orvsim orvdump orvls orvlib

example: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(EXAMPLE_TOOLS)
	sh examples/build-examples.sh $(BUILD)/bin $(EXAMPLES)
	@echo; echo "== hello.map"; cat $(EXAMPLES)/hello/hello.map; echo
	@echo; echo "== hello.bin"; od -An -tx1 $(EXAMPLES)/hello/hello.bin
	@echo; echo "== orvsim hello.bin"; $(ORVSIM) $(EXAMPLES)/hello/hello.bin
	@echo; echo "== orvsim calc.bin"; $(ORVSIM) $(EXAMPLES)/calc/calc.bin
	@echo; echo "== orvsim --target c64 c64/hello/hello.prg"; $(ORVSIM) --target c64 $(EXAMPLES)/c64/hello/hello.prg
	@echo; echo "== orvsim --target nes nes/hello/hello.nes"; $(ORVSIM) --target nes $(EXAMPLES)/nes/hello/hello.nes
	@echo; echo "== orvsim --target rom rom/hello/hello.bin"; $(ORVSIM) --target rom $(EXAMPLES)/rom/hello/hello.bin

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# 64tass, which judges the random programs of `make difftest` (and the
# sample of them in `make test`); when it cannot be installed, they are
# skipped with a message.
difftest-deps:
	@command -v 64tass >/dev/null 2>&1 || { \
	  echo "installing: 64tass"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  { $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	    $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q 64tass; } || \
	  echo "64tass could not be installed: the comparisons with it are skipped"; }

# DIFFTEST_N random programs, each written in orva's syntax and in 64tass's,
# assembled and linked by both and compared byte for byte, DIFFTEST_JOBS at
# once; DIFFTEST_SEED repeats a run, DIFFTEST_FEATURES switches kinds of
# lines on and off (`+star,-macro`; `build/tests/orvdifftest --help` lists them).
DIFFTEST_N ?= 20000
DIFFTEST_JOBS ?= $(JOBS)
difftest: build difftest-deps
	$(BUILD)/tests/orvdifftest --tools $(BUILD)/bin -n $(DIFFTEST_N) -j $(DIFFTEST_JOBS) \
	  --work $(BUILD)/difftest $(if $(DIFFTEST_SEED),--seed $(DIFFTEST_SEED)) \
	  $(if $(DIFFTEST_FEATURES),--features $(DIFFTEST_FEATURES))

# Times the tools on large generated inputs (in $(BUILD)/bench/work) and
# prints each figure beside its target. Not part of `make test`.
bench: build web web-test-deps
	@status=0; \
	sh bench/run.sh $(BUILD)/bin $(BUILD)/bench $(BUILD)/bench/work || status=1; \
	NODE_PATH=$(WEB_TESTS)/node_modules node bench/web.js $(BUILD)/bin $(BUILD)/web || status=1; \
	exit $$status

# The libFuzzer harnesses, built with clang in $(FUZZ_BUILD) and run for
# FUZZ_TIME seconds each, FUZZ_JOBS at once; findings go to
# $(FUZZ_BUILD)/artifacts and fail the run.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 4
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

$(FUZZ_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(SAN_CXX) \
	  -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

fuzz: build $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(BUILD)/bin $(FUZZ_TIME) $(FUZZ_JOBS)

# The playground: the five tools built with Debian's emscripten in
# $(WEB_BUILD), gathered with the page into $(BUILD)/web. Debian's emcc runs
# its helpers with node and finds their modules in /usr/share/nodejs.
WEB_BUILD ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
WEB_TESTS = $(abspath $(BUILD))/web-tests

web-deps:
	@missing=""; \
	command -v emcc >/dev/null 2>&1 || missing="$$missing emscripten"; \
	command -v node >/dev/null 2>&1 || missing="$$missing nodejs"; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 $$missing; \
	fi

$(WEB_BUILD)/CMakeCache.txt: | web-deps
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="-fexceptions"

web: web-deps $(WEB_BUILD)/CMakeCache.txt
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	node web/bundle.js $(BUILD)/web $(WEB_BUILD)/bin . $(WEB_BUILD)/machines.json
	@echo "the playground: open $(BUILD)/web/index.html"

# Chromium and puppeteer-core for the page's tests, the latter in
# $(WEB_TESTS).
web-test-deps: web-deps
	@command -v chromium >/dev/null 2>&1 || { \
	  echo "installing: chromium"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 chromium; }
	@mkdir -p $(WEB_TESTS) && cp tests/web/package.json $(WEB_TESTS)/ && \
	  [ -d $(WEB_TESTS)/node_modules/puppeteer-core ] || \
	  (cd $(WEB_TESTS) && npm install --no-audit --no-fund --loglevel=error)

# The WebAssembly tools against the native ones (every file byte for byte),
# then the page in headless Chromium; the screenshot lands in $(WEB_TESTS).
test-web: build web web-test-deps
	ORV_BIN=$(abspath $(BUILD))/bin ORV_WEB=$(abspath $(BUILD))/web ORV_SRC=$(CURDIR) \
	  ORV_SCREENSHOT=$(WEB_TESTS)/playground.png NODE_PATH=$(WEB_TESTS)/node_modules \
	  node --test tests/web/same_files.test.js tests/web/page.test.js

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
