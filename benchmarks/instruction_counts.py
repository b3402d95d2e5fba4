#!/usr/bin/env python3
"""Instructions per operation, Tevorin beside its baseline, from a run of tevorin-benchmarks
under callgrind with collection off at the start (see TimedSection): every timed batch is a
dump of its own, named "<figure>/<side> <operations>".

    instruction_counts.py <dump-prefix> <in-process.tsv> <instructions.tsv>

<in-process.tsv> is the table of the timed run, whose last column maps each figure's key
to its label; the rows written to <instructions.tsv> have the same columns."""

import glob
import statistics
import sys
from collections import defaultdict

DUMP_NAME = "desc: Trigger: Client Request: "


def read_dumps(prefix):
    per_operation = defaultdict(list)
    for path in glob.glob(prefix + ".*"):
        name = total = None
        with open(path, errors="replace") as dump:
            for line in dump:
                if line.startswith(DUMP_NAME):
                    name = line[len(DUMP_NAME):].strip()
                elif line.startswith("totals: "):
                    total = int(line.split()[1])
        if name and total is not None:
            figure_and_side, operations = name.rsplit(" ", 1)
            per_operation[figure_and_side].append(total / int(operations))
    return per_operation


def main(prefix, timed_table, table):
    labels = {}
    with open(timed_table) as timed:
        for line in timed:
            fields = line.rstrip("\n").split("\t")
            labels[fields[6]] = fields[0]

    per_operation = read_dumps(prefix)
    with open(table, "w") as out:
        for key, label in labels.items():
            sides = [per_operation.get(f"{key}/{side}") for side in ("tevorin", "baseline")]
            if not all(sides):
                continue
            # The median batch, so that a first batch that also pays for first-time
            # set-up does not stand for the rest.
            ours, base = (statistics.median(batches) for batches in sides)
            print(f"{label}: Tevorin {ours:.0f}, baseline {base:.0f} instructions, ratio {ours / base:.3f}")
            out.write(f"{label}, instructions\t{ours}\t{base}\tinstructions\t{ours / base}\t0\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
