# The README's commands. Each installs what is missing, configures, builds and acts.
JOBS ?= $(shell nproc)

.PHONY: run test demo bench deps format

deps:
	@bash scripts/install-deps.sh

run: deps
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS) --target sorvane
	./build/release/app/sorvane

test: deps
	@bash scripts/test.sh

demo: deps
	@bash scripts/demo.sh

bench: deps
	@bash scripts/bench.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
