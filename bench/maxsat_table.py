#!/usr/bin/env python3
"""Helpers of bench/maxsat.sh.

  maxsat_table.py to-old INSTANCE            write INSTANCE (either WCNF format, plain, gzip, xz
                                             or bzip2) in the "p wcnf" format on standard output
  maxsat_table.py report RESULTS LIMIT DIR... [--plot FILE.png]
                                             check every answer recorded in RESULTS and print
                                             the table and the summary; with --plot also a
                                             cactus plot (bench/plot.py), named in the last line

RESULTS holds, per instance and solver, <instance>.<solver>.out (standard output) and a line
"<instance>\t<solver>\t<seconds>\t<exit status>" in times.tsv. An answer counts as solved only
when it is complete (status, cost, model), its model satisfies every hard clause, the cost the
model falsifies equals the printed cost, and the cost agrees with the known optimum and with
every other solver's proven optimum.
"""
import bz2
import gzip
import lzma
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plot  # noqa: E402


def open_any(path):
    with open(path, "rb") as f:
        magic = f.read(6)
    if magic[:2] == b"\x1f\x8b":
        return gzip.open(path, "rt")
    if magic[:6] == b"\xfd7zXZ\x00":
        return lzma.open(path, "rt")
    if magic[:3] == b"BZh":
        return bz2.open(path, "rt")
    return open(path, "rt")


def read_wcnf(path):
    """Returns (nvars, hard clauses, soft clauses as (weight, lits)) for either format."""
    header = None
    toks = []
    with open_any(path) as f:
        for line in f:
            s = line.strip()
            if not s or s[0] == "c":
                continue
            if header is None and not toks and s[0] == "p":
                header = s.split()
                continue
            toks.extend(s.split())
    hard, soft = [], []
    top = None
    weighted = True
    if header is not None:
        weighted = header[1] == "wcnf"
        if weighted and len(header) > 4:
            top = int(header[4])
    i = 0
    n = len(toks)
    while i < n:
        if header is None:
            w = None if toks[i] == "h" else int(toks[i])
            i += 1
        elif weighted:
            w = int(toks[i])
            i += 1
            if top is not None and w >= top:
                w = None
        else:
            w = 1
        j = i
        while toks[j] != "0":
            j += 1
        lits = [int(t) for t in toks[i:j]]
        i = j + 1
        if w is None:
            hard.append(lits)
        else:
            soft.append((w, lits))
    if header is not None:
        nvars = int(header[2])
    else:
        nvars = max((abs(l) for c in hard for l in c), default=0)
        nvars = max([nvars] + [abs(l) for _, c in soft for l in c])
    return nvars, hard, soft


def to_old(path, out):
    nvars, hard, soft = read_wcnf(path)
    top = sum(w for w, _ in soft) + 1
    out.write("p wcnf %d %d %d\n" % (nvars, len(hard) + len(soft), top))
    for c in hard:
        out.write("%d %s0\n" % (top, "".join("%d " % l for l in c)))
    for w, c in soft:
        out.write("%d %s0\n" % (w, "".join("%d " % l for l in c)))


def parse_velmora(text):
    status, cost, model = None, None, None
    for line in text.splitlines():
        if line.startswith("s "):
            status = line[2:].strip()
        elif line.startswith("o "):
            cost = int(line[2:])
        elif line == "v" or line.startswith("v "):
            model = {abs(int(t)): int(t) > 0 for t in line[1:].split()}
    if status == "OPTIMUM FOUND":
        return "optimum", cost, model
    if status == "UNSATISFIABLE":
        return "unsat", None, None
    return "unknown", None, None


def parse_z3(text):
    lines = text.splitlines()
    if not lines:
        return "unknown", None, None
    first = lines[0].strip()
    if first == "unsat":
        return "unsat", None, None
    if first != "sat":
        return "unknown", None, None
    model, cost, var = {}, None, None
    for line in lines[1:]:
        s = line.strip()
        if s.startswith("(define-fun k!"):
            var = int(s[len("(define-fun k!"):].split()[0])
        elif var is not None and s in ("true)", "false)"):
            model[var] = s == "true)"
            var = None
        elif s.lstrip("-").isdigit():
            cost = int(s)
    return "optimum", cost, model


def check(nvars, hard, soft, model):
    """Returns (problem or None, cost of the model)."""
    def value(l):
        return model.get(abs(l), False) == (l > 0)
    for c in hard:
        if not any(value(l) for l in c):
            return "hard clause %s falsified" % c, None
    return None, sum(w for w, c in soft if not any(value(l) for l in c))


def report(results, limit, dirs, plot_file=None):
    limit = float(limit)
    times = {}
    solvers = []
    with open(os.path.join(results, "times.tsv")) as f:
        for line in f:
            inst, solver, secs, rc = line.rstrip("\n").split("\t")
            times[(inst, solver)] = (float(secs), int(rc))
            if solver not in solvers:
                solvers.append(solver)
    known = {}
    instances = []
    for d in dirs:
        with open(os.path.join(d, "MANIFEST.tsv")) as f:
            next(f)
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if len(cols) > 5 and cols[5].strip():
                    known[cols[0]] = int(cols[5])
        for name in sorted(os.listdir(d)):
            if name != "MANIFEST.tsv" and os.path.isfile(os.path.join(d, name)):
                instances.append((d, name))

    rows, solved, problems = [], {s: {} for s in solvers}, []
    for d, name in instances:
        if not any((name, s) in times for s in solvers):
            continue
        nvars, hard, soft = read_wcnf(os.path.join(d, name))
        answers = {}
        for s in solvers:
            if (name, s) not in times:
                continue
            secs, rc = times[(name, s)]
            path = os.path.join(results, "%s.%s.out" % (name, s))
            text = open(path).read() if os.path.exists(path) else ""
            kind, cost, model = (parse_z3 if s == "z3" else parse_velmora)(text)
            note = ""
            if secs > limit or kind == "unknown":
                kind = "unknown"
            elif kind == "optimum":
                if cost is None or model is None:
                    note = "incomplete answer"
                else:
                    bad, mcost = check(nvars, hard, soft, model)
                    if bad:
                        note = bad
                    elif mcost != cost:
                        note = "model costs %d, printed %d" % (mcost, cost)
                if note:
                    kind = "wrong"
            answers[s] = (kind, cost, secs, note)
        proven = {a[1] for a in answers.values() if a[0] == "optimum"}
        unsat = any(a[0] == "unsat" for a in answers.values())
        ref = known.get(name)
        for s, (kind, cost, secs, note) in list(answers.items()):
            disagrees = cost != ref if ref is not None else (len(proven) > 1 or unsat)
            if kind == "optimum" and disagrees:
                note = "cost %s disagrees (known %s, others %s%s)" % (
                    cost, ref, sorted(proven - {cost}), ", unsat" if unsat else "")
                kind = "wrong"
            if kind == "unsat" and proven:
                note = "unsat, but others found models"
                kind = "wrong"
            answers[s] = (kind, cost, secs, note)
            if kind in ("optimum", "unsat"):
                solved[s][name] = secs
            if note:
                problems.append("%s %s: %s" % (name, s, note))
        rows.append((name, ref, answers))

    w = max([len(r[0]) for r in rows] + [8])
    head = "%-*s %10s" % (w, "instance", "known")
    for s in solvers:
        head += " | %-18s" % s
    print(head)
    for name, ref, answers in rows:
        line = "%-*s %10s" % (w, name, "" if ref is None else ref)
        for s in solvers:
            if s not in answers:
                line += " | %-18s" % "-"
                continue
            kind, cost, secs, _ = answers[s]
            shown = {"optimum": str(cost), "unsat": "UNSAT", "unknown": "timeout", "wrong": "WRONG"}[kind]
            line += " | %8.2fs %-9s" % (min(secs, limit), shown)
        print(line)
    print()
    print("limit %g s, %d instances" % (limit, len(rows)))
    for s in solvers:
        par2 = sum(solved[s].get(name, 2 * limit) for name, _, _ in rows)
        print("%-12s solved %3d   PAR-2 %10.1f s (mean %.2f s)" % (s, len(solved[s]), par2, par2 / max(1, len(rows))))
    if "z3" in solvers:
        for s in solvers:
            if s == "z3":
                continue
            both = [n for n in solved[s] if n in solved["z3"]]
            if both:
                ratios = [max(solved[s][n], 0.01) / max(solved["z3"][n], 0.01) for n in both]
                print("median time ratio %s / z3 on the %d instances both solve: %.3f" % (
                    s, len(both), statistics.median(ratios)))
    if problems:
        print("\nproblems:")
        for p in problems:
            print("  " + p)
    else:
        print("\nevery answer verified")
    if plot_file:
        title = "MaxSAT: %s, limit %g s" % (", ".join(os.path.basename(os.path.normpath(d)) for d in dirs), limit)
        print(plot.cactus(plot_file, title, limit, {s: list(solved[s].values()) for s in solvers}))
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "to-old":
        to_old(argv[2], sys.stdout)
        return 0
    if len(argv) >= 2 and argv[1] == "report":
        try:
            plot_file, args = plot.take_option(argv[2:])
        except ValueError:
            args = []
        if len(args) >= 3:
            return report(args[0], args[1], args[2:], plot_file)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
