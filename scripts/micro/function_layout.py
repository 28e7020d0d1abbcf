#!/usr/bin/env python3
"""Links the library of a build folder again with the functions that short triangular calls run laid side by
side ahead of the rest of the code, from a 4 KB boundary, by a linker script that names each function's
section. Prints the path of the library, for the sweep of small calls or triangle_placement.cpp.

    scripts/micro/function_layout.py build CALLS...

CALLS are files of calls as the sweep of small calls writes them (its lists of slow calls will do); the build
needs scripts/triangle_placement. Each family of calls (`STRMM`, `ZTRSM`, ...) runs once under callgrind in
the build's library; of the functions of the triangular code itself (its entries, checks, drivers and
kernels), those that take at least a thousandth of a family's instructions, or a twentieth with the functions
that they call, are kept, but for those whose copies take more than 4 KB, of which a call runs a few lines.
Those that two families or more run come first, then each family's own, each group by the instructions spent
in and below a function, so that a call's entry, driver and kernels lie side by side. A function in no
section of its own stays where it is and is named on stderr: configure the build with
`-DCMAKE_CXX_FLAGS=-ffunction-sections` to move those too. The script and the library go to BUILD/placement/.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

from code_placement import link_command

# The triangular code itself: its entries, checks, drivers and kernels. What other calls run as well, the
# products and the count of threads, stays where it lies, so as not to part the paths of those calls.
OWN = re.compile(r"^(_ZZ?N|_ZZ?NK)4vorn4blas(6level3|5entry)|^[a-z]\w*_$")
CALL = re.compile(r"([SDCZ]TR[MS]M)\(.*\)")
LINE = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*?:(\S+) \[(\S+)\]")


def profile(build, calls):
    """Each function of libvorn.so that `calls` run, with its inclusive and self counts."""
    with tempfile.TemporaryDirectory() as folder:
        listed, out = os.path.join(folder, "calls"), os.path.join(folder, "out")
        with open(listed, "w") as f:
            f.write("\n".join(calls) + "\n")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                        os.path.join(build, "scripts/triangle_placement"), "--once",
                        os.path.join(build, "libvorn.so"), listed],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        counts = {}
        for inclusive in (True, False):
            text = subprocess.run(["callgrind_annotate", f"--inclusive={'yes' if inclusive else 'no'}",
                                   "--threshold=100", out], check=True, capture_output=True, text=True).stdout
            for line in text.splitlines():
                m = LINE.match(line)
                if m and "libvorn" in m.group(3):
                    counts.setdefault(m.group(2), [0, 0])[0 if inclusive else 1] = int(m.group(1).replace(",", ""))
        return counts


def section_sizes(build):
    """The bytes that each function with a section of its own takes in the link, over all its copies."""
    sizes = collections.Counter()
    with open(os.path.join(build, "libvorn.map")) as f:
        lines = f.read().split("\n")
    for at, line in enumerate(lines):
        if line.startswith(" .text."):
            fields = line.split()
            if len(fields) == 1 and at + 1 < len(lines):
                fields += lines[at + 1].split()
            if len(fields) >= 3 and fields[1].startswith("0x"):
                sizes[fields[0][len(".text."):]] += int(fields[2], 16)
            else:  # a section that the link discarded still names its function
                sizes[fields[0][len(".text."):]] += 0
    return sizes


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    families = collections.defaultdict(set)
    for path in sys.argv[2:]:
        for line in open(path):
            m = CALL.search(line)
            if m:
                families[m.group(1)].add(m.group(0))
    hot = {}
    for family in sorted(families):
        counts = profile(build, sorted(families[family]))
        total = sum(own for _, own in counts.values())
        hot[family] = {name: inclusive for name, (inclusive, own) in counts.items()
                       if OWN.match(name) and (own * 1000 >= total or inclusive * 20 >= total)}
    sections = section_sizes(build)
    for names in hot.values():
        for name in [n for n in names if sections.get(n, 0) > 4096]:
            del names[name]
    runs = collections.Counter(name for names in hot.values() for name in names)
    weight = collections.Counter()
    for names in hot.values():
        weight.update(names)
    shared = sorted((n for n in runs if runs[n] > 1), key=lambda n: -weight[n])
    names = shared + [n for family in sorted(hot) for n in sorted((n for n in hot[family] if runs[n] == 1),
                                                                 key=lambda n: -hot[family][n])]
    folder = os.path.join(build, "placement")
    os.makedirs(folder, exist_ok=True)
    script, library = os.path.join(folder, "hot_functions.ld"), os.path.join(folder, "libvorn_hot.so")
    with open(script, "w") as f:
        # INSERT keeps the link's own script for all else.
        f.write("SECTIONS\n{\n  .text.hot_calls : ALIGN(4096)\n  {\n")
        f.write("".join(f"    *(.text.{n})\n" for n in names))
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    words = link_command(build)
    words[words.index("-o") + 1] = library
    subprocess.run(words + [f"-Wl,-T,{script}"], cwd=build, check=True)
    print(library)
    for name in runs:
        if name not in sections:
            print(f"not in a section of its own: {name}", file=sys.stderr)


if __name__ == "__main__":
    main()
