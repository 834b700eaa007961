# The two set-up commands: `make run` and `make test`. Both install what is missing
# first: `make run` what the program needs, `make test` the test tools as well;
# `make deb` installs what making the package needs. No other target installs
# anything: where something is missing, CMake's configure says what.
# Each build but the package's is a preset of CMakePresets.json (program, test,
# asan, fuzz), here in the folder of the variable named after it; the package is
# built by dpkg-buildpackage from debian/.
JOBS ?= $(shell nproc)
BUILD ?= build
PROGRAM_BUILD ?= build-program
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 600

.PHONY: run test deps deps-test deps-deb program build build-asan build-fuzz install deb clean fuzz bench

deps:
	@bash scripts/install-deps program

deps-test:
	@bash scripts/install-deps test

deps-deb:
	@bash scripts/install-deps deb

# The program alone, as a user builds it, in a folder of its own (so going between
# `make run` and `make build` never rebuilds): no test tools looked for, warnings not errors.
program:
	cmake --preset program -B $(PROGRAM_BUILD) >/dev/null
	cmake --build $(PROGRAM_BUILD) -j $(JOBS) --target hearthold

# Everything the suite runs, warnings as errors (Ninja).
build:
	cmake --preset test -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake --preset asan -B $(ASAN_BUILD) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: deps
	@$(MAKE) --no-print-directory program
	./$(PROGRAM_BUILD)/hearthold

# The whole suite: the release build, then scripts/run-suite, which runs each
# suite while the next builds, the package check and the fuzz run go on beside
# it at the lowest priority. TEST_JOBS is how many tests run at once: most of
# them wait on a terminal or a timer, not on a core (sixteen at once keep a
# third of two cores busy).
TEST_JOBS ?= 16
test: deps-test
	@$(MAKE) --no-print-directory build
	@TEST_JOBS=$(TEST_JOBS) FUZZ_JOBS=$(JOBS) bash scripts/run-suite $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# Fuzz targets: clang with libFuzzer. `make test` runs each one briefly; `make fuzz`
# runs each for FUZZ_SECONDS, the book file reader for ten million executions.
build-fuzz:
	cmake --preset fuzz -B $(FUZZ_BUILD) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

fuzz: build-fuzz
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) 10000000

# The core benchmarks, the self-test's start-up against /bin/true, the
# program idle and at work on a pseudo-terminal, and the versions an editor
# writing during a save would lose.
bench: build
	./$(BUILD)/bench/core_bench
	./$(BUILD)/bench/startup_bench
	./$(BUILD)/bench/terminal_bench
	./$(BUILD)/bench/editor_race

install: program
	cmake --install $(PROGRAM_BUILD) --prefix /usr/local

# The Debian package, hearthold_<version>_<arch>.deb, built from debian/ by
# dpkg-buildpackage in a copy of the source in a folder of its own
# (scripts/build-deb says how); DEB_OPTIONS=-F builds the source package too.
# Then, as root, `apt install ./$(DEB_BUILD)/hearthold_*.deb`.
DEB_OPTIONS ?= -b
deb: deps-deb
	@JOBS=$(JOBS) bash scripts/build-deb $(DEB_BUILD) $(DEB_OPTIONS)

clean:
	rm -rf $(BUILD) $(PROGRAM_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
