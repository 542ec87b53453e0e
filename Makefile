# The two commands of the quick start: `make run` and `make test`.
.PHONY: all deps build run test test-normal test-asan test-fuzz format-check clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	scripts/run.sh

test-normal: deps
	cmake --preset default
	cmake --build --preset default
	ctest --preset default

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test-fuzz: deps
	scripts/fuzz.sh 30

format-check: deps
	scripts/check-format.sh

test: format-check test-normal test-asan test-fuzz

clean:
	rm -rf build build-asan build-fuzz out
