#!/usr/bin/env python3
"""Generates small dense weighted MaxSAT families for bench/maxsat.sh.

  gen_weighted.py OUTDIR [FAMILY...]

Writes, per family, OUTDIR/<family>/ with instances in the "p wcnf" format and a
MANIFEST.tsv (no known optima: the report then checks the solvers against each other).
Families (default all but max2sat-spread and timetabling):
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
  timetabling  school timetabling: classes of a school, days of periods, lessons of a class
             each taught by one teacher. Hard: each lesson in exactly one period; a class and
             a teacher take at most one lesson per period; at most R lessons a period (rooms,
             a sequential counter; R the fewest rooms that
             fit the lessons, plus a slack); a class is busy in a period where it has a lesson, and
             busy before (after) a period when busy in an earlier (later) one of the day
             (chains). Soft: a teacher's unwanted periods (weight 1 to 3), an idle period of a
             class between two busy ones (weight 1), a class's day of more than its share of
             lessons (weight 2), a lesson on a day its class asked to keep free (weight 9).
             Mostly binary hard clauses, chains, small weight spread, as in real timetabling
             instances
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


def timetabling(rng, classes, days, per_day, slack):
    f = Wcnf()
    periods = days * per_day
    load = periods - 2  # lessons per class
    rooms = -(-classes * load // periods) + slack
    teachers = classes
    # Lessons (class, teacher), no teacher above `load` lessons, so that a timetable exists
    # (a bipartite edge colouring with as many colours as periods, balanced over the periods).
    taught = [0] * teachers
    lessons = []
    for c in range(classes):
        for _ in range(load):
            t = rng.choice([t for t in range(teachers) if taught[t] < load])
            taught[t] += 1
            lessons.append((c, t))
    x = [[f.var() for _ in range(periods)] for _ in lessons]
    busy = [[f.var() for _ in range(periods)] for _ in range(classes)]

    def at_most_one(lits):
        for i in range(len(lits)):
            for j in range(i + 1, len(lits)):
                f.hard.append([-lits[i], -lits[j]])

    def counter(lits, k):
        """cnt[i][j]: at least j + 1 of lits[0..i] hold (forced upwards only)."""
        cnt = [[f.var() for _ in range(k)] for _ in lits]
        for i, v in enumerate(lits):
            f.hard.append([-v, cnt[i][0]])
            if i > 0:
                for j in range(k):
                    f.hard.append([-cnt[i - 1][j], cnt[i][j]])
                    if j + 1 < k:
                        f.hard.append([-v, -cnt[i - 1][j], cnt[i][j + 1]])
        return cnt

    for row in x:
        f.hard.append(row[:])
        at_most_one(row)
    for i, (c, _) in enumerate(lessons):
        for p in range(periods):
            f.hard.append([-x[i][p], busy[c][p]])
    for p in range(periods):
        for c in range(classes):
            at_most_one([x[i][p] for i, (lc, _) in enumerate(lessons) if lc == c])
        for t in range(teachers):
            at_most_one([x[i][p] for i, (_, lt) in enumerate(lessons) if lt == t])
        # At most `rooms` classes busy in period p.
        cnt = counter([busy[c][p] for c in range(classes)], rooms + 1)
        f.hard.append([-cnt[classes - 1][rooms]])
    for t in range(teachers):
        for p in rng.sample(range(periods), per_day):
            w = rng.randint(1, 3)
            for i, (_, lt) in enumerate(lessons):
                if lt == t:
                    f.soft.append((w, [-x[i][p]]))
    share = -(-load // days) + 1
    for c in range(classes):
        mine = [i for i, (lc, _) in enumerate(lessons) if lc == c]
        free_day = rng.randrange(days) if rng.random() < 0.5 else None
        for d in range(days):
            day = [busy[c][p] for p in range(d * per_day, (d + 1) * per_day)]
            if d == free_day:
                for p in range(d * per_day, (d + 1) * per_day):
                    for i in mine:
                        f.soft.append((9, [-x[i][p]]))
            before = [f.var() for _ in day]
            after = [f.var() for _ in day]
            for k in range(1, per_day):
                f.hard.append([-day[k - 1], before[k]])
                f.hard.append([-before[k - 1], before[k]])
                j = per_day - 1 - k
                f.hard.append([-day[j + 1], after[j]])
                f.hard.append([-after[j + 1], after[j]])
            for k in range(1, per_day - 1):
                idle = f.var()
                f.hard.append([-before[k], day[k], -after[k], idle])
                f.soft.append((1, [-idle]))
            # More than `share` busy periods in the day.
            if share < per_day:
                cnt = counter(day, share + 1)
                f.soft.append((2, [-cnt[per_day - 1][share]]))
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
    "timetabling": (timetabling, [("c%d-d%d-p%d-s%d" % (c, d, p, r), 300 + i, (c, d, p, r))
                                  for i, (c, d, p, r) in enumerate(((4, 5, 5, 1), (5, 5, 5, 0), (6, 5, 5, 1),
                                                                    (7, 5, 5, 0), (8, 5, 6, 1), (10, 5, 6, 0)))]),
}
# Generated only when named.
EXTRA = {"max2sat-spread", "timetabling"}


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
