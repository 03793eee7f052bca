"""Feeds one WCNF file (either format, plain text) clause by clause to the
Python module's Solver and solves once; prints "once STATUS COST SECONDS"
(reading excluded), as ipamir_bench once does for the C interface.

    PYTHONPATH=build/python python3 bench/ipamir_feed.py INSTANCE.wcnf
"""
import sys
import time

import velmora


def main(path):
    hard, soft, top = [], [], None
    with open(path) as text:
        for line in text:
            words = line.split()
            if not words or words[0].startswith("c"):
                continue
            if words[0] == "p":
                top = int(words[4]) if len(words) > 4 else None
                continue
            lits = [int(x) for x in words[1:-1]]
            if words[0] == "h" or (top is not None and int(words[0]) >= top):
                hard.append(lits)
            else:
                soft.append((lits, int(words[0])))
    start = time.monotonic()
    solver = velmora.Solver()
    for clause in hard:
        solver.add_hard(clause)
    for clause, weight in soft:
        solver.add_soft(clause, weight)
    status = str(solver.solve())
    seconds = time.monotonic() - start
    name = "OPTIMUM" if "OPTIMUM" in status else status.split(".")[-1]
    print(f"once {name} {solver.cost if 'OPTIMUM' in status else 0} {seconds:.3f}")


if __name__ == "__main__":
    main(sys.argv[1])
