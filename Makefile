# make           builds build/libvorn.so
# make demo      runs the programs in examples/
# make test      builds and runs the tests
# make sanitize  runs them under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench     measures every speed target; BENCH=regex picks cases
# make lint      checks the sources with clang-format and clang-tidy
# make format    formats them
#
# Each installs the Debian packages that it needs, if they are missing.

LIBRARY_PACKAGES := g++ cmake ninja-build libgfortran-12-dev libblas64-dev liblapack64-dev
DEVELOP_PACKAGES := $(LIBRARY_PACKAGES) gfortran pkgconf libgtest-dev libbenchmark-dev \
                    libblas64-test liblapack64-test valgrind qemu-user
PRESET ?= develop
BENCH ?= .
SOURCES = $$(find include src tests bench examples scripts -name '*.h' -o -name '*.c' -o -name '*.cpp')

.PHONY: library demo develop test sanitize bench lint format clean

library:
	@scripts/tools/require $(LIBRARY_PACKAGES)
	@test -f build/build.ninja || cmake --preset library
	cmake --build build --target vorn

demo: library
	cmake --build build --target demo

develop:
	@scripts/tools/require $(DEVELOP_PACKAGES)
	cmake --preset $(PRESET)

test: develop
	cmake --build build
	ctest --test-dir build --parallel $$(nproc) --output-on-failure

sanitize:
	@scripts/tools/require $(DEVELOP_PACKAGES)
	cmake --preset sanitize
	cmake --build build-sanitize
	ctest --test-dir build-sanitize --parallel $$(nproc) --output-on-failure

bench: develop
	cmake --build build --target vorn_bench
	build/vorn_bench --benchmark_filter='$(BENCH)'

lint: library
	@scripts/tools/require clang-format clang-tidy-19
	@clang-format --dry-run --Werror $(SOURCES)
	scripts/tools/tidy

format:
	@scripts/tools/require clang-format
	@clang-format -i $(SOURCES)

clean:
	rm -rf build build-sanitize
