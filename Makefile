# The README's commands. Each installs what is missing, configures, builds and acts.
JOBS ?= $(shell nproc)
# The run reads as its stages, results and summary, without make's directory lines.
MAKEFLAGS += --no-print-directory

.PHONY: run test demo bench package deps format

deps:
	@bash scripts/install-deps.sh run

run: deps
	@cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS) --target sorvane
	./build/release/app/sorvane

test:
	@bash scripts/install-deps.sh test
	@bash scripts/test.sh

demo: deps
	@bash scripts/demo.sh

bench:
	@bash scripts/install-deps.sh test
	@bash scripts/bench.sh

package:
	@bash scripts/install-deps.sh package
	@bash scripts/package.sh

# The formatter the test command checks with: clang-format-14, or a plain clang-format.
CLANG_FORMAT ?= $(shell command -v clang-format-14 || command -v clang-format || echo clang-format-14)

format:
	@git ls-files -z '*.cpp' '*.h' | xargs -0 -r $(CLANG_FORMAT) -i
