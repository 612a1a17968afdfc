# The two set-up commands of the README are `make test` and `make run`; the rest are for developers.
.PHONY: deps build app test run bench fuzz install uninstall format

deps:
	./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# Only what the installed application needs: the program and its icons, no tests or benchmarks. The
# same build folder as `make build`, so a later `make test` builds only the rest.
app: deps
	cmake --preset default
	cmake --build --preset app

test: deps
	./scripts/run-tests

# Installs into /usr/local (through sudo unless root) and starts the installed program as the user
# who ran it, detached from the terminal; it ends once the application is up.
run: install
	./scripts/run-app

bench: build
	./scripts/test-env ./scripts/run-benchmarks

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	./scripts/run-fuzzers 120

install: app
	./scripts/install-app

uninstall:
	./scripts/uninstall-app

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
