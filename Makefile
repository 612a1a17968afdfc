# The two set-up commands of the README are `make test` and `make run`; the rest are for developers.
.PHONY: deps build test run bench fuzz install format

deps:
	./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

test: deps
	./scripts/run-tests

run: build
	./scripts/run-app

bench: build
	./scripts/test-env ./scripts/run-benchmarks

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	./scripts/run-fuzzers 120

install: build
	cmake --install build/default

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
