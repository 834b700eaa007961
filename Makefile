# The two set-up commands: `make run` and `make test`. Both install what is missing
# first: `make run` what the program needs, `make test` the test tools as well.
JOBS ?= $(shell nproc)
BUILD ?= build
PROGRAM_BUILD ?= build-program
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: run test deps deps-test program build build-asan build-fuzz install clean fuzz bench

deps:
	@bash scripts/install-deps program

deps-test:
	@bash scripts/install-deps test

# The program alone, as a user builds it, in a folder of its own (so going between
# `make run` and `make build` never rebuilds): no test tools looked for, warnings not errors.
program: deps
	cmake -S . -B $(PROGRAM_BUILD) -DBUILD_TESTING=OFF -DHH_WERROR=OFF >/dev/null
	cmake --build $(PROGRAM_BUILD) -j $(JOBS) --target hearthold

# Everything the suite runs, warnings as errors.
build: deps-test
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DHH_BENCH=ON -DHH_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps-test
	cmake -S . -B $(ASAN_BUILD) -DBUILD_TESTING=ON -DHH_WERROR=ON -DHH_SANITIZE=ON -DHH_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: program
	./$(PROGRAM_BUILD)/hearthold

test: build build-asan build-fuzz
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) 5

# Fuzz targets: clang with libFuzzer. `make test` runs each one briefly; `make fuzz`
# runs each for FUZZ_SECONDS, the book file reader for ten million executions.
build-fuzz: deps-test
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DHH_FUZZ=ON -DBUILD_TESTING=OFF \
	  -DHH_BENCH=OFF -DHH_WERROR=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

fuzz: build-fuzz
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) 10000000

# The core benchmarks, the self-test's start-up against /bin/true, and the
# program idle and at work on a pseudo-terminal.
bench: build
	./$(BUILD)/bench/core_bench
	./$(BUILD)/bench/startup_bench
	./$(BUILD)/bench/terminal_bench

install: program
	cmake --install $(PROGRAM_BUILD) --prefix /usr/local

clean:
	rm -rf $(BUILD) $(PROGRAM_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
