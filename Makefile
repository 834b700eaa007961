# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: run test deps build build-asan install clean fuzz bench

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DHH_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DHH_WERROR=ON -DHH_SANITIZE=ON -DHH_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	./$(BUILD)/hearthold

test: build build-asan build-fuzz
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) 5

# Fuzz targets: clang with libFuzzer. `make test` runs each one briefly; `make fuzz`
# runs each for FUZZ_SECONDS, the book file reader for ten million executions.
.PHONY: build-fuzz
build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DHH_FUZZ=ON -DHH_BENCH=OFF \
	  -DHH_WERROR=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

fuzz: build-fuzz
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) 10000000

install: build
	cmake --install $(BUILD) --prefix /usr/local

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
