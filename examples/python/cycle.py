"""The instance of examples/example.wcnf through the Python module, then an
incremental loop on it.

Soft clauses keep WCNF's meaning here: the weight is paid when the clause is
falsified. Run from the build tree with
    PYTHONPATH=build/python python3 examples/python/cycle.py
"""
import os

import velmora

HARD = [[-1, -2], [-2, -3], [-3, -4], [-4, -5], [-5, -6], [-6, -1], [-1, -4],
        [1, 3, 5], [2, 4, 6]]
SOFT = [[1], [2], [3], [4], [5], [6], [-3, -6]]


def show(step, solver):
    status = solver.status
    line = f"{step}: {status}"
    if solver.model is not None:
        line += f", cost {solver.cost}, true: " + " ".join(str(l) for l in solver.model if l > 0)
    print(line)


solver = velmora.Solver()
for clause in HARD:
    solver.add_hard(clause)
for clause in SOFT:
    solver.add_soft(clause, weight=1)
solver.solve()
show("instance", solver)

# Incremental loop: each variable in turn forced true (for one solve), then
# kept false for good once it turns out impossible.
for v in range(1, 7):
    solver.assume([v])
    if solver.solve() == "UNSATISFIABLE":
        solver.add_hard([-v])
    show(f"assume {v}", solver)
solver.solve()
show("impossible ones excluded", solver)

# The same file through the file engine.
here = os.path.dirname(os.path.abspath(__file__))
result = velmora.solve_file(os.path.join(here, "..", "example.wcnf"))
print(f"solve_file: {result.status}, cost {result.cost}")
