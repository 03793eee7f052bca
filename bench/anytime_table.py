#!/usr/bin/env python3
"""Runner and table of bench/anytime.sh.

  anytime_table.py LIMIT VELMORA DIR... [--plot FILE.png]

Runs `VELMORA --anytime --timeout LIMIT` on every instance of each DIR (a folder with a
MANIFEST.tsv whose column known_optimum_cost holds the optimum or best-known cost), records
when each "o" line arrives, and checks the final answer: the model satisfies every hard clause
and falsifies exactly the printed cost, and the "o" lines only decrease. It prints, for every
instance the run did not prove optimal within the limit, the best cost reached, the known cost,
their ratio and the time to the first model; then the solved count and the median ratio.
With --plot, also a picture of best cost / known cost over time, one line per instance
(bench/plot.py), named in the last line.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from maxsat_table import check, read_wcnf  # noqa: E402
import plot  # noqa: E402


def known_costs(d):
    costs = {}
    with open(os.path.join(d, "MANIFEST.tsv")) as f:
        cols = f.readline().rstrip("\n").split("\t")
        at = cols.index("known_optimum_cost")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) > at and fields[at].strip().lstrip("-").isdigit():
                costs[fields[0]] = int(fields[at])
    return costs


def parse_model(line):
    """A "v" line in either form: "v 1 -2 3" or "v 101" (one digit per variable)."""
    toks = line[1:].split()
    # The integer form prints every variable, so a single token is either "-1"/"1" (one
    # variable) or the binary form; "1" means the same in both.
    if len(toks) == 1 and set(toks[0]) <= {"0", "1"}:
        return {i + 1: ch == "1" for i, ch in enumerate(toks[0])}
    return {abs(int(t)): int(t) > 0 for t in toks}


def run(velmora, path, limit):
    """Returns (status, [(seconds, cost)], model, exit status, wall seconds)."""
    t0 = time.monotonic()
    proc = subprocess.Popen([velmora, "--anytime", "--timeout", str(limit), path],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    costs, model, status = [], None, None
    try:
        for line in proc.stdout:
            now = time.monotonic() - t0
            line = line.rstrip("\n")
            if line.startswith("o "):
                costs.append((now, int(line[2:])))
            elif line.startswith("s "):
                status = line[2:]
            elif line == "v" or line.startswith("v "):
                model = parse_model(line)
        rc = proc.wait(timeout=limit + 30)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = proc.wait()
    return status, costs, model, rc, time.monotonic() - t0


def main(argv):
    try:
        plot_file, argv = plot.take_option(argv)
    except ValueError:
        argv = []
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    if not argv[1].isdigit() or int(argv[1]) == 0:
        print("LIMIT must be a whole number of seconds above 0, not %s" % argv[1], file=sys.stderr)
        return 2
    limit, velmora, dirs = int(argv[1]), argv[2], argv[3:]
    rows, solved, problems = [], 0, []
    runs = {}  # instance -> (known cost, the "o" lines as (seconds, cost)), for the plot
    for d in dirs:
        known = known_costs(d)
        for name in sorted(os.listdir(d)):
            if name == "MANIFEST.tsv":
                continue
            path = os.path.join(d, name)
            status, costs, model, rc, wall = run(velmora, path, limit)
            runs[name] = (known.get(name), costs)
            print("  %-55s %-15s %8.1f s  rc %s" % (name, status, wall, rc), file=sys.stderr)
            if any(b[1] > a[1] for a, b in zip(costs, costs[1:])):
                problems.append("%s: the o lines do not only decrease" % name)
            final = costs[-1][1] if costs else None
            if model is not None:
                nvars, hard, soft = read_wcnf(path)
                problem, cost = check(nvars, hard, soft, model)
                if problem:
                    problems.append("%s: %s" % (name, problem))
                elif cost != final:
                    problems.append("%s: model costs %d, printed %s" % (name, cost, final))
            if status == "OPTIMUM FOUND":
                solved += 1
                if name in known and final != known[name] and "not proven" not in name:
                    problems.append("%s: optimum %s, known %d" % (name, final, known[name]))
                continue
            k = known.get(name)
            ratio = None
            if final is not None and k is not None:
                ratio = final / k if k else (1.0 if final == 0 else float("inf"))
            rows.append((name, status, final, k, ratio, costs[0][0] if costs else None, len(costs)))
    print("%-55s %-12s %14s %14s %8s %10s %5s" % ("instance (not proven in the limit)", "answer",
                                                  "best cost", "known cost", "ratio", "first o s",
                                                  "o's"))
    for name, status, final, k, ratio, first, n in rows:
        print("%-55s %-12s %14s %14s %8s %10s %5d" % (
            name, status or "-", "-" if final is None else final, "-" if k is None else k,
            "-" if ratio is None else "%.3f" % ratio, "-" if first is None else "%.1f" % first, n))
    ratios = [r[4] for r in rows if r[4] is not None]
    print("proved optimal within %g s: %d; not proven: %d, of which with a model: %d; median "
          "ratio best/known: %s" % (limit, solved, len(rows), sum(1 for r in rows if r[2] is not None),
                                    "%.3f" % statistics.median(ratios) if ratios else "-"))
    if problems:
        print("problems:")
        for p in problems:
            print("  " + p)
    else:
        print("every answer verified")
    if plot_file:
        title = "velmora --anytime: %s, limit %d s" % (
            ", ".join(os.path.basename(os.path.normpath(d)) for d in dirs), limit)
        print(plot.anytime(plot_file, title, limit, runs))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
