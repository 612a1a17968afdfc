# The two set-up commands of the README are `make test` and `make run`; the rest are for developers.
.PHONY: deps build test run bench fuzz install uninstall format

deps:
	./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

test: deps
	./scripts/run-tests

# Installs into /usr/local (through sudo unless root) and starts the installed program as the user
# who ran it.
run: install
	./scripts/run-app

bench: build
	./scripts/test-env ./scripts/run-benchmarks

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	./scripts/run-fuzzers 120

install: build
	./scripts/install-app

uninstall:
	./scripts/uninstall-app

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
