#!/usr/bin/env python3
"""The instructions of one repeated CFFT1DX call, by kind, as scripts/micro/fft_bounds.cpp takes them.

    scripts/micro/fft_mix.py build/libvorn.so N

Runs a small driver of 1000 and of 2000 repeated out-of-place forward calls under
`valgrind --tool=callgrind --dump-instr=yes`, so that the difference is 1000 calls without the plan,
and sorts each executed instruction of the library by its mnemonic and operands. It prints the counts in
the order of fft_bounds' arguments: stores, additions, multiplications, shuffles, loads, inserts from
memory, others. A load folded into an arithmetic instruction is counted as that instruction only.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

DRIVER = r'''
#include <dlfcn.h>
#include <cstdlib>
#include <vector>
using I = long;
using OneD = void(const I*, const float*, const I*, const I*, float*, const I*, float*, const I*, float*, I*);
int main(int argc, char** argv) {
  setenv("VORNTESTING", "LAPACK", 1);
  void* handle = dlopen(argv[1], RTLD_NOW);
  if (!handle) return 2;
  auto transform = reinterpret_cast<OneD*>(dlsym(handle, "CFFT1DX"));
  I n = std::atol(argv[2]), repeats = std::atol(argv[3]), plan = 0, forward = -1, one = 1, out = 0, info;
  std::vector<float> x(2 * n, 0.25f), y(2 * n), comm(20 * n + 400);
  float scale = 1;
  transform(&plan, &scale, &out, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
  for (I i = 0; i < repeats; ++i)
    transform(&forward, &scale, &out, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
}
'''

KINDS = ['stores', 'adds', 'multiplies', 'shuffles', 'loads', 'inserts', 'others']


def kind_of(mnemonic, operands):
    memory = '(' in operands
    destination_is_memory = memory and operands.rstrip().endswith(')')
    if mnemonic.startswith(('vmovups', 'vmovaps', 'vmovss', 'vmovlps', 'vmovhps', 'vextractf128', 'mov')):
        if destination_is_memory:
            return 'stores' if mnemonic.startswith('v') else 'others'
        if memory and mnemonic.startswith('v'):
            return 'loads'
        return 'others'
    if mnemonic in ('vaddps', 'vsubps', 'vaddsubps', 'vxorps'):
        return 'adds'
    if mnemonic == 'vmulps':
        return 'multiplies'
    if mnemonic == 'vinsertf128' and memory:
        return 'inserts'
    if mnemonic.startswith(('vshufps', 'vunpck', 'vperm', 'vinsertf128', 'vblend', 'vmovsh', 'vmovsl', 'vbroadcast')):
        return 'loads' if mnemonic.startswith('vbroadcast') and memory else 'shuffles'
    return 'others'


def counts(library, n, repeats, driver, folder):
    out = os.path.join(folder, 'cg.%d' % repeats)
    subprocess.run(['valgrind', '--tool=callgrind', '--dump-instr=yes', '--callgrind-out-file=' + out,
                    driver, library, str(n), str(repeats)], check=True, capture_output=True)
    by_address = collections.Counter()
    address, in_library, after_call, objects = 0, False, False, {}
    position = re.compile(r'^(0x[0-9a-f]+|\+\d+|-\d+|\*)\s+\S+\s+(\d+)')
    for line in open(out):
        if line.startswith(('ob=', 'cob=')):
            # Later mentions of an object give only its number.
            number, _, name = line.split('=', 1)[1].strip().partition(' ')
            objects[number] = objects.get(number) or name
            if line.startswith('ob='):
                in_library = os.path.basename(library) == os.path.basename(objects[number])
            continue
        if line.startswith('calls='):
            after_call = True
            continue
        match = position.match(line)
        if not match:
            continue
        step = match.group(1)
        if step.startswith('0x'):
            address = int(step, 16)
        elif step[0] in '+-':
            address += int(step)
        if after_call:
            after_call = False
            continue
        if in_library:
            by_address[address] += int(match.group(2))
    return by_address


def main():
    library, n = sys.argv[1], int(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        driver = os.path.join(folder, 'driver')
        source = os.path.join(folder, 'driver.cpp')
        open(source, 'w').write(DRIVER)
        subprocess.run(['g++', '-O2', source, '-ldl', '-o', driver], check=True)
        one, two = counts(library, n, 1000, driver, folder), counts(library, n, 2000, driver, folder)
    listing = subprocess.run(['objdump', '-d', '--no-show-raw-insn', library], capture_output=True,
                             text=True, check=True).stdout
    kinds, others = collections.Counter(), collections.Counter()
    line = re.compile(r'^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$')
    for text in listing.splitlines():
        match = line.match(text)
        if not match:
            continue
        address = int(match.group(1), 16)
        executed = two.get(address, 0) - one.get(address, 0)
        if executed:
            kind = kind_of(match.group(2), match.group(3))
            kinds[kind] += executed
            if kind == 'others':
                others[match.group(2)] += executed
    if os.environ.get('MIX_OTHERS'):
        for text, count in others.most_common(40):
            print('%8.1f %s' % (count / 1000, text), file=sys.stderr)
    print(' '.join('%.0f' % (kinds[k] / 1000) for k in KINDS))
    print('# ' + ' '.join(KINDS) + ', of one call; %.0f in all' % (sum(kinds.values()) / 1000),
          file=sys.stderr)


if __name__ == '__main__':
    main()
