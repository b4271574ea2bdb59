#!/usr/bin/env python3
"""The layers as the build has them, held against the code and the README.

    layers.py LAYERS SRC README

LAYERS is the table the build writes (a line a layer, bottom up: "folder: the
folders it may use"). Every #include of a header of another layer in SRC must be
of one the including layer may use, and the README's table of the source layout
must list the layers in the table's order (those the build leaves out
too). A layer that includes what it may not
use compiles and may even link; this is where it fails."""
import pathlib
import re
import sys

layers_file, src, readme = map(pathlib.Path, sys.argv[1:4])
order, uses = [], {}
for line in layers_file.read_text().splitlines():
    folder, _, below = line.partition(":")
    order.append(folder.strip())
    uses[folder.strip()] = set(below.split())

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)
faults = []
for folder in order:
    for unit in sorted((src / folder).glob("*")):
        if unit.suffix not in (".h", ".cpp"):
            continue
        for m in INCLUDE.finditer(unit.read_text()):
            other = m.group(1)
            if other != folder and other in uses and other not in uses[folder]:
                line = unit.read_text().count("\n", 0, m.start()) + 1
                faults.append(f"{unit.relative_to(src.parent)}:{line}: includes '{other}', "
                              f"which the layer '{folder}' may not use (it may use: "
                              f"{' '.join(sorted(uses[folder])) or 'nothing'})")

# the README's table: its rows that name a folder, in order; a layer the
# build leaves out (the server's, without its JSON library) is listed all
# the same, as long as its folder is there
text = readme.read_text()
table = text[text.index("## Source layout"):]
listed = re.findall(r"^\| `([a-z0-9]+)` \(`zelto_\1`\) \|", table, re.M)
built = [x for x in listed if x in uses]
if built != order or any(not (src / x).is_dir() for x in listed):
    faults.append(f"{readme.name}: the source layout lists the layers {' '.join(listed)}, "
                  f"the build {' '.join(order)}")

for f in faults:
    print(f)
sys.exit(1 if faults else 0)
