#!/usr/bin/env python3
"""Checks the layering of the runtime library: a unit includes only the headers of units that stand
below it in the unit table (core/units/units-table.h). core/base/ holds stateless helpers below the
table, which include nothing but each other; core/units/ is the table itself and may include every
unit, and only the last unit of the table (which starts and stops the library) includes it. Exits 1 and names each offending include otherwise.

Usage: python3 tools/check_layering.py [CORE_FOLDER]
"""
import pathlib
import re
import sys

# The one call that goes up the table: the bitmap conversions decode PNG pictures.
ALLOWED_UPWARD = {("bmpconv", "decpng")}

LEAF = "base"
TABLE = "units"
# The exported interface stands above the whole table: it may include every unit and the table.
TOP = "kprt"


def unit_order(core):
    text = (core / "units" / "units-table.h").read_text()
    names = re.findall(r"\b(?:BUILT|PENDING)\((\w+)\)", text)
    return {name: index for index, name in enumerate(names)}


def violations(core):
    order = unit_order(core)
    include = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)
    for path in sorted(core.glob("*/*")):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        folder = path.parent.name
        if folder == TOP:
            continue
        if folder != LEAF and folder != TABLE and folder not in order:
            yield f"{path}: folder {folder} is not a unit of the table"
            continue
        for target in include.findall(path.read_text()):
            if target == folder or folder == TABLE:
                continue
            if target == LEAF:
                continue
            if target == TABLE and order.get(folder) == len(order) - 1:
                continue  # the last unit walks the whole table
            if folder == LEAF:
                yield f"{path}: the leaf helpers include {target}"
            elif target not in order:
                yield f"{path}: includes {target}, which is not a unit below it"
            elif order[target] >= order[folder] and (folder, target) not in ALLOWED_UPWARD:
                yield f"{path}: {folder} (record {order[folder]}) includes {target} (record {order[target]})"


def main():
    core = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "core")
    found = list(violations(core))
    for line in found:
        print(line)
    print(f"layering: {len(found)} include(s) against the unit table")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
