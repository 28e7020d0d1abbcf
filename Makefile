# make           builds build/libvorn.so
# make demo      runs the programs in examples/
# make test      builds and runs the tests
# make sanitize  runs them under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench     measures every speed target; BENCH=regex picks cases. OpenBLAS runs its AVX2 kernels
#                unless OPENBLAS_CORETYPE names others (own: those it picks for the processor)
# make lint      checks the sources with clang-format and clang-tidy
# make format    formats them
#
# PRESET=ci does the same in build-ci/, with warnings as errors, as .ci/run does.
#
# Each installs the Debian packages that it needs, if they are missing.

LIBRARY_PACKAGES := g++ cmake ninja-build libgfortran-12-dev libblas64-dev liblapack64-dev
DEVELOP_PACKAGES := $(LIBRARY_PACKAGES) gfortran pkgconf libgtest-dev libbenchmark-dev libfftw3-dev libgsl-dev \
                    libblas64-test liblapack64-test valgrind qemu-user
PRESET ?= develop
# The folder of a preset: library and develop share build/, every other preset has build-PRESET of its own.
BUILD := $(if $(filter library develop,$(PRESET)),build,build-$(PRESET))
BENCH ?= .
SOURCES = $$(find include src tests bench examples scripts -name '*.h' -o -name '*.c' -o -name '*.cpp')

.PHONY: library demo develop test sanitize bench lint format clean

library:
	@scripts/tools/require $(LIBRARY_PACKAGES)
	@test -f $(BUILD)/build.ninja || cmake --preset $(if $(filter develop,$(PRESET)),library,$(PRESET))
	cmake --build $(BUILD) --target vorn

demo: library
	cmake --build $(BUILD) --target demo

develop:
	@scripts/tools/require $(DEVELOP_PACKAGES)
	cmake --preset $(PRESET)

test: develop
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --parallel $$(nproc) --output-on-failure

sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

bench: develop
	@scripts/tools/unpack libopenblas64-0-openmp $(BUILD)/yardsticks/openblas
	@scripts/tools/unpack libxsmm-dev $(BUILD)/yardsticks/xsmm
	cmake --build $(BUILD) --target vorn_bench
	$(BUILD)/vorn_bench --benchmark_filter='$(BENCH)'

lint: library
	@scripts/tools/require clang-format clang-tidy-19
	@clang-format --dry-run --Werror $(SOURCES)
	BUILD=$(BUILD) scripts/tools/tidy

format:
	@scripts/tools/require clang-format
	@clang-format -i $(SOURCES)

clean:
	rm -rf build build-ci build-sanitize
