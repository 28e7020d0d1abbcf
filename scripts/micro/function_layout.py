#!/usr/bin/env python3
"""Links the library of a build folder again with the functions that short calls run laid side by side ahead
of the rest of the code, from a 4 KB boundary, by a linker script that names each function's section. Prints
the path of the library, for the sweep of small calls or triangle_placement.cpp.

    scripts/micro/function_layout.py build CALLS...
    scripts/micro/function_layout.py build --sweep [SEED]

CALLS are files of calls as the sweep of small calls writes them (its lists of slow calls will do); the build
needs scripts/triangle_placement. Each family of calls (`STRMM`, `ZTRSM`, ...) runs once under callgrind in
the build's library; of the functions of the triangular code itself (its entries, checks, drivers and
kernels), those that take at least a thousandth of a family's instructions, or a twentieth with the functions
that they call, are kept, but for those whose copies take more than 4 KB, of which a call runs a few lines.
Those that two families or more run come first, then each family's own, each group by the instructions spent
in and below a function, so that a call's entry, driver and kernels lie side by side. A function in no
section of its own stays where it is and is named on stderr: configure the build with
`-DCMAKE_CXX_FLAGS=-ffunction-sections` to move those too.

With --sweep, every family of the sweep of small calls (seed 170 unless SEED is given) runs under callgrind
instead, each call made once in the build's library (ONCE=1; a call that callgrind cannot run ends the run,
which begins again past it), and the layout takes functions of the whole library. A function is hot in a
family if the family's calls enter it once in FRACTION calls (5 unless FRACTION is set) or spend
1/(20 FRACTION) of their instructions in it. The families' hot functions follow in the order of the sweep,
each family's from its entries down through what they call, in the order of the calls within each caller,
each function where it first comes; those of over 4 KB follow all the others in the same order, so that they
do not part the rest. Each keeps its place within a 64-byte line, where its loops lie against the lines, and
is named with the objects of its instruction set, since each set has a copy under the same name. This needs
a build configured with `-DCMAKE_CXX_FLAGS=-ffunction-sections` and scripts/sweep_small_calls; the sweep
opens OpenBLAS, though it makes no call there (OPENBLAS names its file where BUILD/yardsticks/ holds none).
Each family's hot functions, their bytes and the span that they take go to stderr. Valgrind reads no
function names in a library linked so, whose code is then in two sections: profile the build's own.

The script and the library go to BUILD/placement/.
"""
import bisect
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from code_placement import link_command

# The triangular code itself: its entries, checks, drivers and kernels. What other calls run as well, the
# products and the count of threads, stays where it lies, so as not to part the paths of those calls.
OWN = re.compile(r"^(_ZZ?N|_ZZ?NK)4vorn4blas(6level3|5entry)|^[a-z]\w*_$")
CALL = re.compile(r"([SDCZ]TR[MS]M)\(.*\)")
LINE = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+\S*?:(\S+) \[(\S+)\]")
OPENBLAS = "yardsticks/openblas/usr/lib/x86_64-linux-gnu/openblas64-openmp/libopenblas64.so.0"
SET = re.compile(r"(vorn_\w+\.dir)/")
BIG = 4096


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


def text_sections(build):
    """The name, address, bytes and object of each section of code in the link's map, from its lines; a
    section that the link discarded still names its function, with no address."""
    with open(os.path.join(build, "libvorn.map")) as f:
        lines = f.read().split("\n")
    for at, line in enumerate(lines):
        if line.startswith(" .text."):
            fields = line.split()
            if len(fields) == 1 and at + 1 < len(lines):
                fields += lines[at + 1].split()
            if len(fields) >= 4 and fields[1].startswith("0x"):
                yield fields[0], int(fields[1], 16), int(fields[2], 16), fields[3]
            else:
                yield fields[0], None, 0, None


def section_sizes(build):
    """The bytes that each function with a section of its own takes in the link, over all its copies."""
    sizes = collections.Counter()
    for name, _, size, _ in text_sections(build):
        sizes[name[len(".text."):]] += size
    return sizes


def triangular_layout(build, paths):
    """The functions to lay out for the triangular calls that the files at `paths` list, in order."""
    families = collections.defaultdict(set)
    for path in paths:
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
    for name in runs:
        if name not in sections:
            print(f"not in a section of its own: {name}", file=sys.stderr)
    return names


class Sections:
    """The input sections of the link's code that hold one function each, by address, from its map."""

    def __init__(self, build):
        self.starts, self.rows = [], []
        for name, address, size, objects in text_sections(build):
            found = SET.search(objects or "")
            if size and found and not name.startswith(".text.unlikely"):
                self.starts.append(address)
                self.rows.append((name, size, found.group(1)))
        order = sorted(range(len(self.starts)), key=self.starts.__getitem__)
        self.starts = [self.starts[i] for i in order]
        self.rows = [self.rows[i] for i in order]

    def at(self, address):
        """The index of the section that holds `address`, or None."""
        i = bisect.bisect_right(self.starts, address) - 1
        return i if i >= 0 and address < self.starts[i] + self.rows[i][1] else None


def family_names(build, sweep):
    """The names of the sweep's families, from a run that makes none of their calls."""
    out = subprocess.run(sweep + ["0"], capture_output=True, text=True, cwd=build,
                         env=dict(os.environ, ONCE="2")).stdout
    return re.findall(r"^family (\S+)$", out, re.M)


def profile_calls(build, sweep, family):
    """Callgrind's records of `family`'s calls, as the texts of its output files, and the count of calls; a
    run that a call ends begins again past that call."""
    texts, first, calls = [], 1, 0
    with tempfile.TemporaryDirectory() as folder:
        while True:
            out = os.path.join(folder, f"{first}.out")
            run = subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--compress-strings=no",
                                  "--compress-pos=no", f"--callgrind-out-file={out}"] + sweep + ["1", family],
                                 capture_output=True, text=True, cwd=build, env=dict(os.environ, ONCE=str(first)))
            if os.path.exists(out):
                texts.append(open(out).read())
            made = len(re.findall(r"^[A-Z]\w*\(", run.stdout, re.M))
            calls += made
            if run.returncode == 0 or made == 0:
                return texts, calls
            first += made  # the last call printed is the one that ended the run


def counts(texts, library, sections):
    """For one family: the instructions executed in each section, the calls into each, the calls from
    outside the library into each, and each section's callees by the address of the call."""
    own, entered, roots = collections.Counter(), collections.Counter(), collections.Counter()
    callees = collections.defaultdict(dict)
    for text in texts:
        ob = cob = None
        pending = None
        for line in text.split("\n"):
            if pending is not None:
                target, calls = pending
                pending = None
                address = int(line.split()[0], 16)
                callee = sections.at(target) if cob == library else None
                if callee is not None:
                    entered[callee] += calls
                    caller = sections.at(address) if ob == library else None
                    if caller is None:
                        roots[callee] += calls
                    else:
                        callees[caller].setdefault(callee, address)
                cob = ob
            elif line.startswith("ob="):
                ob = cob = line[3:]
            elif line.startswith("cob="):
                cob = line[4:]
            elif line.startswith("fn="):
                cob = ob
            elif line.startswith("calls="):
                fields = line[6:].split()
                pending = (int(fields[1], 16), int(fields[0]))
            elif line.startswith("0x") and ob == library:
                fields = line.split()
                section = sections.at(int(fields[0], 16))
                if section is not None:
                    own[section] += int(fields[-1])
    return own, entered, roots, callees


def hot_sections(calls, own, entered, fraction):
    """The sections that a family of `calls` calls enters once in `fraction` calls, or spends
    1/(20 fraction) of its instructions in."""
    total = sum(own.values())
    return {s for s in own if entered[s] * fraction >= calls or own[s] * fraction * 20 >= total}


def layout(families, sections, fraction):
    """The sections in the order to lay them: the small ones, then those over BIG bytes."""
    placed, small, big = set(), [], []
    for calls, (own, entered, roots, callees) in families:
        hot = hot_sections(calls, own, entered, fraction)
        seen = set()

        def visit(section):
            seen.add(section)
            if section in hot and section not in placed:
                placed.add(section)
                (big if sections.rows[section][1] > BIG else small).append(section)
            for callee in sorted(callees[section], key=callees[section].get):
                if callee not in seen:
                    visit(callee)

        for root in sorted(roots, key=lambda s: -roots[s]):
            if root not in seen:
                visit(root)
        for section in sorted(hot - placed, key=lambda s: -own[s]):
            placed.add(section)
            (big if sections.rows[section][1] > BIG else small).append(section)
    return small, big


def sweep_layout(build, seed):
    """The lines of a linker script's .text that lay out the functions of every family of the sweep of small
    calls, each kept at its place within a 64-byte line."""
    fraction = int(os.environ.get("FRACTION", "5"))
    library = os.path.realpath(os.path.join(build, "libvorn.so"))
    sys.setrecursionlimit(100000)
    sections = Sections(build)
    with tempfile.TemporaryDirectory() as folder:
        # The sweep opens an old build beside the new one, which it needs as another file.
        old = os.path.join(folder, "old.so")
        shutil.copyfile(library, old)
        sweep = [os.path.join(build, "scripts/sweep_small_calls"), old, library,
                 os.environ.get("OPENBLAS", os.path.join(build, OPENBLAS)), seed]
        names = family_names(build, sweep)
        with ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "2"))) as pool:
            runs = list(pool.map(lambda family: profile_calls(build, sweep, family), names))
    families = [(calls, counts(texts, library, sections)) for texts, calls in runs]
    small, big = layout(families, sections, fraction)
    at, place = 0, {}
    for s in small + big:
        place[s] = at
        at += sections.rows[s][1]
    size = sum(sections.rows[s][1] for s in small)
    for family, (calls, (own, entered, _, _)) in zip(names, families):
        mine = [s for s in hot_sections(calls, own, entered, fraction) if place[s] < size]
        if mine:
            span = max(place[s] + sections.rows[s][1] for s in mine) - min(place[s] for s in mine)
            print(f"{family}: {len(mine)} functions of {sum(sections.rows[s][1] for s in mine)} bytes under "
                  f"4 KB, over {span}", file=sys.stderr)
    print(f"{len(small)} functions in {size} bytes, then {len(big)} of over {BIG} bytes in "
          f"{sum(sections.rows[s][1] for s in big)}", file=sys.stderr)
    lines = []
    for s in small + big:
        name, _, objects = sections.rows[s]
        lines += [f". += ({sections.starts[s] % 64} - .) & 63;", f"*{objects}/*({name})"]
    return lines


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    if sys.argv[2] == "--sweep":
        lines = sweep_layout(build, sys.argv[3] if len(sys.argv) > 3 else "170")
    else:
        lines = [f"*(.text.{n})" for n in triangular_layout(build, sys.argv[2:])]
    folder = os.path.join(build, "placement")
    os.makedirs(folder, exist_ok=True)
    script, library = os.path.join(folder, "hot_functions.ld"), os.path.join(folder, "libvorn_hot.so")
    with open(script, "w") as f:
        # INSERT keeps the link's own script for all else.
        f.write("SECTIONS\n{\n  .text.hot_calls : ALIGN(4096)\n  {\n")
        f.write("".join(f"    {line}\n" for line in lines))
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    words = link_command(build)
    words[words.index("-o") + 1] = library
    subprocess.run(words + [f"-Wl,-T,{script}"], cwd=build, check=True)
    print(library)


if __name__ == "__main__":
    main()
