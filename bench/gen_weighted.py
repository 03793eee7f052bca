#!/usr/bin/env python3
"""Generates small dense weighted MaxSAT families for bench/maxsat.sh.

  gen_weighted.py OUTDIR [FAMILY...]

Writes, per family, OUTDIR/<family>/ with instances in the "p wcnf" format and a
MANIFEST.tsv (no known optima: the report then checks the solvers against each other).
Families (default all but max2sat-spread):
  maxcut     max-cut of a random graph with edge weights 1..100: for each edge (u, v) of
             weight w the soft clauses (u or v) and (-u or -v), each of weight w
  max2sat    random weighted partial max-2-sat: soft binary clauses of weights 1..10 over
             n variables, and n/4 random hard binary clauses
  frequency  frequency assignment: one colour of k per vertex of a random graph (hard
             exactly-one); an edge costs its weight when both ends share a colour and half
             of it when their colours are adjacent
  warehouse  warehouse location: opening costs of the sites, assignment costs of the
             customers; each customer is assigned to exactly one open site
  max2sat-spread  max2sat with other seeds, sizes (50 to 140 variables) and densities (4 to
             20 soft clauses per variable), twelve instances: a check that what helps the
             max2sat family helps the class, not those six files
Sizes grow within a family so that the peer solver needs from about a second to more
than a minute; seeds are fixed, so the files are the same on every run.
"""
import os
import random
import sys


class Wcnf:
    def __init__(self):
        self.nvars = 0
        self.hard = []
        self.soft = []

    def var(self):
        self.nvars += 1
        return self.nvars

    def write(self, path, comment):
        top = sum(w for w, _ in self.soft) + 1
        with open(path, "w") as f:
            f.write("c %s\n" % comment)
            f.write("p wcnf %d %d %d\n" % (self.nvars, len(self.hard) + len(self.soft), top))
            for c in self.hard:
                f.write("%d %s 0\n" % (top, " ".join(map(str, c))))
            for w, c in self.soft:
                f.write("%d %s 0\n" % (w, " ".join(map(str, c))))
        return len(self.hard), len(self.soft)


def random_edges(rng, n, m):
    edges = set()
    while len(edges) < m:
        u, v = rng.sample(range(n), 2)
        edges.add((min(u, v), max(u, v)))
    return sorted(edges)


def maxcut(rng, n, m):
    f = Wcnf()
    x = [f.var() for _ in range(n)]
    for u, v in random_edges(rng, n, m):
        w = rng.randint(1, 100)
        f.soft.append((w, [x[u], x[v]]))
        f.soft.append((w, [-x[u], -x[v]]))
    return f


def max2sat(rng, n, m):
    f = Wcnf()
    for _ in range(n):
        f.var()
    def clause():
        a, b = rng.sample(range(1, n + 1), 2)
        return [a * rng.choice((1, -1)), b * rng.choice((1, -1))]
    for _ in range(n // 4):
        f.hard.append(clause())
    for _ in range(m):
        f.soft.append((rng.randint(1, 10), clause()))
    return f


def frequency(rng, n, m, k):
    f = Wcnf()
    x = [[f.var() for _ in range(k)] for _ in range(n)]
    for v in range(n):
        f.hard.append(x[v][:])
        for a in range(k):
            for b in range(a + 1, k):
                f.hard.append([-x[v][a], -x[v][b]])
    for u, v in random_edges(rng, n, m):
        w = rng.randint(2, 20)
        for c in range(k):
            f.soft.append((w, [-x[u][c], -x[v][c]]))
            for d in (c - 1, c + 1):
                if 0 <= d < k:
                    f.soft.append((w // 2, [-x[u][c], -x[v][d]]))
    return f


def warehouse(rng, sites, customers):
    f = Wcnf()
    site_pos = [(rng.random(), rng.random()) for _ in range(sites)]
    cust_pos = [(rng.random(), rng.random()) for _ in range(customers)]
    o = [f.var() for _ in range(sites)]
    for s in range(sites):
        f.soft.append((rng.randint(200, 600), [-o[s]]))
    for c in range(customers):
        a = [f.var() for _ in range(sites)]
        f.hard.append(a[:])
        for i in range(sites):
            f.hard.append([-a[i], o[i]])
            for j in range(i + 1, sites):
                f.hard.append([-a[i], -a[j]])
            dx = site_pos[i][0] - cust_pos[c][0]
            dy = site_pos[i][1] - cust_pos[c][1]
            cost = 1 + int(300 * (dx * dx + dy * dy) ** 0.5)
            f.soft.append((cost, [-a[i]]))
    return f


# family -> list of (name, seed, builder arguments)
FAMILIES = {
    "maxcut": (maxcut, [("n%d-m%d" % (n, 3 * n), 10 + i, (n, 3 * n))
                        for i, n in enumerate((90, 100, 110, 120, 130, 140))]),
    "max2sat": (max2sat, [("n%d-m%d" % (n, 10 * n), 20 + i, (n, 10 * n))
                          for i, n in enumerate((60, 66, 70, 80, 90, 100))]),
    "frequency": (frequency, [("n%d-m%d-k4" % (n, m), 30 + i, (n, m, 4))
                              for i, (n, m) in enumerate(((20, 45), (24, 55), (27, 63), (30, 70),
                                                          (33, 78), (36, 90)))]),
    "warehouse": (warehouse, [("s%d-c%d" % (s, c), 40 + i, (s, c))
                              for i, (s, c) in enumerate(((10, 30), (10, 36), (11, 36), (12, 40),
                                                          (13, 42), (14, 46)))]),
    "max2sat-spread": (max2sat, [("n%d-m%d-s%d" % (n, m, seed), seed, (n, m))
                                 for n, m, seed in ((50, 1000, 201), (55, 1100, 202), (60, 900, 203),
                                                    (72, 720, 204), (75, 750, 205), (78, 780, 206),
                                                    (85, 680, 207), (100, 500, 208), (120, 600, 209),
                                                    (140, 560, 210), (65, 975, 211), (82, 820, 212))]),
}
# Generated only when named.
EXTRA = {"max2sat-spread"}


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    chosen = argv[2:] or [f for f in FAMILIES if f not in EXTRA]
    for fam in chosen:
        if fam not in FAMILIES:
            sys.stderr.write("unknown family %s\n" % fam)
            return 2
        build, sizes = FAMILIES[fam]
        d = os.path.join(out, fam)
        os.makedirs(d, exist_ok=True)
        rows = []
        for name, seed, args in sizes:
            f = build(random.Random(seed), *args)
            file = "%s-%s.wcnf" % (fam, name)
            nh, ns = f.write(os.path.join(d, file), "%s %s seed %d" % (fam, name, seed))
            rows.append("%s\tbench/gen_weighted.py %s seed %d\told\t%d\t%d/%d\t\tgenerated\n" % (
                file, fam, seed, f.nvars, nh, ns))
        with open(os.path.join(d, "MANIFEST.tsv"), "w") as m:
            m.write("file\tsource\tformat\tvars\tclauses (hard/soft)\tknown_optimum_cost\tnotes\n")
            m.writelines(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
