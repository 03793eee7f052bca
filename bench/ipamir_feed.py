"""Feeds one WCNF file (either format, plain text) clause by clause to the
Python module's Solver and solves once; prints "once STATUS COST SECONDS"
(reading excluded), as ipamir_bench once does for the C interface.

    PYTHONPATH=build/python python3 bench/ipamir_feed.py INSTANCE.wcnf [LOCAL_SEARCH [TIMEOUT]]

LOCAL_SEARCH is the Solver's local_search: on, off or default (None);
with TIMEOUT (seconds) the solve stops then and prints the status and
cost it reached (SATISFIABLE COST, UNKNOWN 0).
"""
import sys
import time

import velmora


LOCAL_SEARCH = {"on": True, "off": False, "default": None}


def main(path, local_search="default", timeout=None):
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
    solver = velmora.Solver(local_search=LOCAL_SEARCH[local_search])
    for clause in hard:
        solver.add_hard(clause)
    for clause, weight in soft:
        solver.add_soft(clause, weight)
    status = solver.solve(timeout=None if timeout is None else float(timeout))
    seconds = time.monotonic() - start
    name = "OPTIMUM" if status == velmora.Status.OPTIMUM else status.name
    print(f"once {name} {solver.cost if solver.cost is not None else 0} {seconds:.3f}")


if __name__ == "__main__":
    main(*sys.argv[1:])
