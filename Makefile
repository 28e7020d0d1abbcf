# make         builds build/libvorn.so
# make demo    runs the programs in examples/
# make test    builds and runs the tests
# make bench   measures every speed target; BENCH=regex picks cases
# make format  formats the sources
#
# Each installs the Debian packages that it needs, if they are missing.

LIBRARY_PACKAGES := g++ cmake ninja-build libgfortran-12-dev libblas64-dev liblapack64-dev
DEVELOP_PACKAGES := $(LIBRARY_PACKAGES) gfortran pkgconf libgtest-dev libbenchmark-dev \
                    libblas64-test liblapack64-test valgrind qemu-user
PRESET ?= develop
BENCH ?= .

.PHONY: library demo develop test bench format clean

library:
	@scripts/require $(LIBRARY_PACKAGES)
	@test -f build/build.ninja || cmake --preset library
	cmake --build build --target vorn

demo: library
	cmake --build build --target demo

develop:
	@scripts/require $(DEVELOP_PACKAGES)
	cmake --preset $(PRESET)

test: develop
	cmake --build build
	ctest --test-dir build --parallel $$(nproc) --output-on-failure

bench: develop
	cmake --build build --target vorn_bench
	build/vorn_bench --benchmark_filter='$(BENCH)'

format:
	@scripts/require git clang-format
	git ls-files '*.h' '*.c' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-sanitize
