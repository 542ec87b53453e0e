# The quick start's ./run.sh and ./test.sh install make and the rest, then
# come here: `make run` and `make test`.
.PHONY: all deps deps-run build program run test test-normal test-asan test-fuzz format-check clean

all: build

deps:
	@scripts/install-deps.sh all

deps-run:
	@scripts/install-deps.sh run

# Everything: the program, its tests and the benchmarks.
build: deps
	cmake --preset default
	cmake --build --preset default

# Only what running the show needs (no GoogleTest, no Google Benchmark).
program: deps-run
	cmake --preset program
	cmake --build --preset program

run: program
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

test: format-check test-normal test-asan test-fuzz test-web

clean:
	rm -rf build build-asan build-fuzz build-web out

# The web version: the page in build-web/site, served on 127.0.0.1, tested in Chromium.
.PHONY: web serve-web test-web
web: deps
	scripts/web.sh build
serve-web: deps
	scripts/web.sh serve
test-web: deps
	scripts/web.sh test
