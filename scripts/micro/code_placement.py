#!/usr/bin/env python3
"""Links the library of a build folder again, once for each pad, with that many bytes of code before one of
its objects, so that the code from that object on lies the pad further on and the rest stays where it was.
Prints the paths of the libraries, for code_placement.cpp; a pad of 0 is the link as the build makes it.

    scripts/micro/code_placement.py build rng/generators/mrg32k3a.cpp.o 0 1024 3328 4096 7424

The object is named by the end of its path in the link (vorn_Avx.dir/src/blas/level3/trsm_kernel.cpp.o for
one instruction set); the libraries go to BUILD/placement/.
"""
import os
import re
import subprocess
import sys


def link_command(build):
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", "vorn"], capture_output=True, text=True,
                              check=True).stdout.splitlines()
    command = next(c for c in commands if "-soname,libvorn" in c)
    return re.sub(r"-Wl,-Map=\S+", "", command.removeprefix(": && ").removesuffix(" && :")).split()


def main():
    build, target, pads = os.path.abspath(sys.argv[1]), sys.argv[2], [int(p) for p in sys.argv[3:]]
    words = link_command(build)
    place = next(i for i, w in enumerate(words) if w.endswith(target))
    output = words.index("-o") + 1
    folder = os.path.join(build, "placement")
    os.makedirs(folder, exist_ok=True)
    for pad in pads:
        library = os.path.join(folder, "libvorn_%d.so" % pad)
        line = list(words)
        line[output] = library
        if pad:
            padding = os.path.join(folder, "pad_%d.o" % pad)
            source = '.text\n.skip %d, 0xcc\n.section .note.GNU-stack,"",@progbits\n' % pad
            subprocess.run(["as", "-o", padding, "-"], input=source, text=True, check=True)
            line.insert(place, padding)
        subprocess.run(line, cwd=build, check=True)
        print(library)


if __name__ == "__main__":
    main()
