#!/usr/bin/env python3
"""Runs SAT solvers in turn on the CNF benchmark set and prints a table.

For every instance of the set's MANIFEST.tsv and every solver configuration
below, the solver runs alone with the same wall-clock limit; its time (wall
seconds) and peak memory (maximum resident set, from the child's rusage) are
measured, its answer is compared with the manifest, and a SAT answer's model
is checked against every clause of the instance. Then the summary: instances
solved by each configuration, the median time ratio of each configuration to
minisat on the instances both solve, and the peak-memory ratios.

Adding a configuration is one line in SOLVERS.

With --rates only arvok and minisat run, and each row also shows the
solver's own counts of conflicts and propagations (from its statistics
lines), propagations per second and microseconds per conflict (wall time);
the summary gives each solver's median of both rates and the medians of the
per-instance ratios arvok/minisat. A run that reaches the limit is stopped
with SIGINT, so that both solvers still print their counts, and counted with
the time it ran until it ended.

When the arvok program comes from a build configured with
-DARVOK_WORK_COUNTERS=ON, its "c work:" line adds three columns to arvok's
cells: every propagation it made per second (those of calls that end in a
binary conflict and those of vivification included, which its own count
leaves out), the learnt clauses it held on average over the conflicts, and
the watchers each propagation walked; the summary adds the median ratio of
the first to minisat's propagations per second.

With --plot FILE.png, a cactus plot of either table (bench/plot.py): the instances each
configuration solved correctly against time; the table's last line names the file.
--programs prints the reference solvers the chosen configurations run, a line "program: NAME"
each (sat.sh checks that they are installed before it starts).
"""

import argparse
import re
import gzip
import lzma
import bz2
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plot  # noqa: E402

# name, command ({arvok}, {file} and {out} are filled in), output style.
# "competition": "s ..." and "v ..." lines on standard output;
# "minisat": answer and model written to the file {out}.
SOLVERS = [
    ("arvok", ["{arvok}", "{file}"], "competition"),
    ("arvok-t1", ["{arvok}", "-nthreads=1", "{file}"], "competition"),
    ("arvok-t2", ["{arvok}", "-nthreads=2", "{file}"], "competition"),
    ("arvok-t4", ["{arvok}", "-nthreads=4", "{file}"], "competition"),
    ("minisat", ["minisat", "-verb=0", "{file}", "{out}"], "minisat"),
    ("cadical", ["cadical", "-q", "{file}"], "competition"),
]
BASELINE = "minisat"


def open_any(path):
    with open(path, "rb") as probe:
        magic = probe.read(6)
    if magic[:2] == b"\x1f\x8b":
        return gzip.open(path, "rt")
    if magic == b"\xfd7zXZ\x00":
        return lzma.open(path, "rt")
    if magic[:3] == b"BZh":
        return bz2.open(path, "rt")
    return open(path, "rt")


def read_cnf(path):
    """The clauses of a DIMACS file as lists of ints."""
    clauses, current = [], []
    with open_any(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "cp%":
                if line.startswith("%"):
                    break
                continue
            for tok in line.split():
                lit = int(tok)
                if lit == 0:
                    clauses.append(current)
                    current = []
                else:
                    current.append(lit)
    return clauses


def check_model(clauses, true_lits):
    for c in clauses:
        if not any(l in true_lits for l in c):
            return False
    return True


TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run(command, limit, interrupt=False):
    """Runs a command with a wall-clock limit; returns (status, seconds, peak KiB, stdout, timed_out).

    The peak memory comes from /usr/bin/time when it is installed: the rusage
    of a child forked by Python would include the interpreter's own pages
    from before the exec.
    """
    out = tempfile.TemporaryFile()
    timefile = tempfile.NamedTemporaryFile(delete=False)
    timefile.close()
    if TIME:
        command = [TIME, "-f", "%M", "-o", timefile.name] + command
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, start_new_session=True)
    timed_out = threading.Event()

    def kill():
        timed_out.set()
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def stop():
        # SIGINT first: both solvers then print their counts and end (arvok
        # at its next restart, which can be several seconds away); a solver
        # that does not end within 60 s more is killed.
        timed_out.set()
        try:
            os.killpg(proc.pid, signal.SIGINT)  # the group: /usr/bin/time ignores SIGINT
        except ProcessLookupError:
            return
        threading.Timer(60, kill).start()

    timer = threading.Timer(limit, stop if interrupt else kill)
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    kib = usage.ru_maxrss
    if TIME:
        kib = None  # unknown when the run was killed before /usr/bin/time reported
        try:
            with open(timefile.name) as f:
                # The last line holds the number (earlier ones may report a signal).
                kib = int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            pass
    os.unlink(timefile.name)
    out.seek(0)
    text = out.read().decode("utf-8", "replace")
    out.close()
    return proc.returncode, elapsed, kib, text, timed_out.is_set()


def parse_competition(text):
    answer, lits = None, set()
    for line in text.splitlines():
        if line.startswith("s "):
            answer = {"s SATISFIABLE": "SAT", "s UNSATISFIABLE": "UNSAT"}.get(line.strip(), "UNKNOWN")
        elif line.startswith("v"):
            lits.update(int(t) for t in line[1:].split() if t != "0")
    return answer, lits


def parse_minisat(path):
    try:
        with open(path) as f:
            words = f.read().split()
    except OSError:
        return None, set()
    if not words:
        return None, set()
    answer = {"SAT": "SAT", "UNSAT": "UNSAT"}.get(words[0], "UNKNOWN")
    return answer, set(int(t) for t in words[1:] if t != "0")


def counts(text):
    """(conflicts, propagations) from a solver's statistics lines, or None."""
    m = re.search(r"^c conflicts (\d+), decisions \d+, propagations (\d+)", text, re.M)
    if m:
        return int(m.group(1)), int(m.group(2))
    c = re.search(r"^conflicts\s*:\s*(\d+)", text, re.M)
    p = re.search(r"^propagations\s*:\s*(\d+)", text, re.M)
    if c and p:
        return int(c.group(1)), int(p.group(1))
    return None


def work(text):
    """(all propagations, learnt clauses held, watchers per propagation) from arvok's "c work:" line, or None."""
    m = re.search(r"^c work: all propagations (\d+) \(search\) (\d+) \(vivification\), per propagation "
                  r"([\d.]+) binary and ([\d.]+) long watchers.*learnt clauses held (\d+)", text, re.M)
    if not m:
        return None
    return int(m.group(1)) + int(m.group(2)), int(m.group(5)), float(m.group(3)) + float(m.group(4))


def minisat_learnts(text):
    """The learnt clauses minisat held on average over its conflicts, from its progress table, or None.

    Each row gives the conflicts so far and the learnt clauses held then; a
    row's count stands for the conflicts since the row before it.
    """
    rows = re.findall(r"^\|\s+(\d+) \|\s+\d+\s+\d+\s+\d+ \|\s+\d+\s+(\d+)\s+\d+ \|", text, re.M)
    total, weighted, before = 0, 0, 0
    for conflicts, learnts in rows:
        span = int(conflicts) - before
        before = int(conflicts)
        total += span
        weighted += span * int(learnts)
    return weighted / total if total else None


RATE_SOLVERS = [
    ("arvok", ["{arvok}", "-no-model", "{file}"]),
    ("minisat", ["minisat", "{file}"]),
]


def rates(rows, args):
    """The --rates table: counts and rates of arvok and minisat per instance.

    Returns the exit status and, per solver, the wall seconds of the instances it answered
    correctly."""
    names = [n for n, _ in RATE_SOLVERS]
    solved = {n: [] for n in names}
    print(f"# time limit {args.timeout:g} s per run (then SIGINT); time in wall seconds")
    print("# per solver: answer, time, conflicts, propagations, propagations/s, microseconds/conflict")
    head = "".join(f"{n + ' answer':>16}{'time':>9}{'conflicts':>11}{'props':>12}{'props/s':>10}{'us/confl':>10}"
                   for n in names)
    print("instance".ljust(44) + head)
    print("# (with a work-counting arvok, arvok adds: all propagations/s, learnt clauses held, watchers per\n"
          "#  propagation, and minisat: learnt clauses held, from its progress table; both averaged over conflicts)")
    table = {}  # (instance, solver) -> (props/s, us/conflict or None)
    allRates = {}  # instance -> arvok's propagations/s counting every propagation (work-counting build)
    wrong = 0
    for row in rows:
        path = os.path.join(args.dir, row["file"])
        expected = row["expected"].strip()
        cells = []
        for name, command in RATE_SOLVERS:
            cmd = [c.format(arvok=args.arvok, file=path) for c in command]
            status, seconds, _, text, timed_out = run(cmd, args.timeout, interrupt=True)
            answer = None
            for line in text.splitlines():
                word = line.strip()
                if word in ("s SATISFIABLE", "SATISFIABLE"):
                    answer = "SAT"
                elif word in ("s UNSATISFIABLE", "UNSATISFIABLE"):
                    answer = "UNSAT"
            shown = answer or ("limit" if timed_out else f"status {status}")
            if answer and answer != expected:
                shown, wrong = "WRONG", wrong + 1
            elif answer and not timed_out:
                solved[name].append(seconds)
            got = counts(text)
            if got is None:
                cells.append(f"{shown:>16}{seconds:9.2f}{'-':>11}{'-':>12}{'-':>10}{'-':>10}")
                continue
            confl, props = got
            rate = props / max(seconds, 1e-3)
            per = seconds * 1e6 / confl if confl else None
            table[(row["file"], name)] = (rate, per)
            cells.append(f"{shown:>16}{seconds:9.2f}{confl:11d}{props:12d}{rate / 1e6:9.2f}M"
                         + (f"{per:10.1f}" if per is not None else f"{'-':>10}"))
            # minisat's learnt clauses go beside those of a work-counting arvok on the same row.
            if name == "minisat" and row["file"] in allRates:
                held = minisat_learnts(text)
                cells[-1] += f"{held:9.0f}" if held is not None else f"{'-':>9}"
            extra = work(text) if name == "arvok" else None
            if extra is not None:
                allRates[row["file"]] = extra[0] / max(seconds, 1e-3)
                cells[-1] += f"{extra[0] / max(seconds, 1e-3) / 1e6:9.2f}M{extra[1]:9d}{extra[2]:8.1f}"
        short = row["file"].replace(".cnf.gz", "").replace(".dimacs", "")
        print(short[:43].ljust(44) + "".join(cells), flush=True)

    print()
    for name in names:
        r = [table[k][0] for k in table if k[1] == name]
        p = [table[k][1] for k in table if k[1] == name and table[k][1] is not None]
        if r and p:
            print(f"# {name}: median propagations/s {statistics.median(r) / 1e6:.2f} M over {len(r)} instances, "
                  f"median microseconds/conflict {statistics.median(p):.1f} over {len(p)}")
    both = [r["file"] for r in rows if (r["file"], "arvok") in table and (r["file"], "minisat") in table]
    if both:
        rr = [table[(f, "arvok")][0] / table[(f, "minisat")][0] for f in both]
        pp = [table[(f, "arvok")][1] / table[(f, "minisat")][1] for f in both
              if table[(f, "arvok")][1] and table[(f, "minisat")][1]]
        line = f"# arvok/minisat: median ratio of propagations/s {statistics.median(rr):.2f} ({len(rr)} instances)"
        if pp:
            line += f", median ratio of microseconds/conflict {statistics.median(pp):.2f} ({len(pp)} instances)"
        print(line)
        every = [allRates[f] / table[(f, "minisat")][0] for f in both if f in allRates]
        if every:
            print(f"# arvok/minisat counting every propagation of arvok: median ratio of propagations/s "
                  f"{statistics.median(every):.2f} ({len(every)} instances)")
    if wrong:
        print(f"# WRONG ANSWERS: {wrong}")
        return 1, solved
    return 0, solved


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dir", required=True, help="folder with MANIFEST.tsv and the instances")
    ap.add_argument("--arvok", required=True, help="the arvok program")
    ap.add_argument("--timeout", type=float, default=60.0, help="wall-clock limit per run in seconds")
    ap.add_argument("--only", default="", help="run only instances whose name contains this text")
    ap.add_argument("--solvers", default="", help="comma-separated configurations to run (default: all)")
    ap.add_argument("--rates", action="store_true", help="arvok and minisat only: counts, propagations/s, time/conflict")
    ap.add_argument("--plot", metavar="FILE.png", help="also write a cactus plot of the table")
    ap.add_argument("--programs", action="store_true",
                    help="print the reference solvers the chosen configurations run, and exit")
    args = ap.parse_args()

    wanted = set(args.solvers.split(",")) if args.solvers else None
    chosen = [(n, c) for n, c in RATE_SOLVERS] if args.rates else \
        [(n, c) for n, c, _ in SOLVERS if wanted is None or n in wanted]
    if args.programs:
        for exe in sorted({c[0] for _, c in chosen if c[0] != "{arvok}"}):
            print("program: " + exe)
        return 0

    manifest = os.path.join(args.dir, "MANIFEST.tsv")
    rows = []
    with open(manifest) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            if line.strip():
                rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
    rows = [r for r in rows if args.only in r["file"]]
    status, solved = rates(rows, args) if args.rates else table(rows, args, wanted)
    if args.plot:
        title = "SAT: %s, limit %g s%s" % (os.path.basename(os.path.normpath(args.dir)), args.timeout,
                                            " (--rates)" if args.rates else "")
        print(plot.cactus(args.plot, title, args.timeout, solved))
    return status


def table(rows, args, wanted):
    """The main table: every configuration of SOLVERS (or those wanted) on every instance.

    Returns the exit status and, per configuration, the wall seconds of the instances it
    answered correctly."""
    available = [(n, c, st) for n, c, st in SOLVERS if wanted is None or n in wanted]
    names = [n for n, _, _ in available]

    results = {}  # (instance, solver) -> (answer or None, seconds, KiB, verdict)
    wrong = 0
    print(f"# time limit {args.timeout:g} s per run; time in wall seconds, memory in MiB (peak resident)")
    print("instance".ljust(58) + "expected " + "".join(f"{n:>28}" for n in names))
    for row in rows:
        path = os.path.join(args.dir, row["file"])
        expected = row["expected"].strip()
        clauses = None
        cells = []
        for name, command, style in available:
            with tempfile.TemporaryDirectory() as tmp:
                outfile = os.path.join(tmp, "result")
                cmd = [c.format(arvok=args.arvok, file=path, out=outfile) for c in command]
                status, seconds, kib, text, timed_out = run(cmd, args.timeout)
                answer, lits = parse_minisat(outfile) if style == "minisat" else parse_competition(text)
            verdict = ""
            if timed_out:
                answer, verdict = None, "timeout"
            elif answer in ("SAT", "UNSAT"):
                if answer != expected:
                    verdict = "WRONG"
                elif answer == "SAT":
                    if clauses is None:
                        clauses = read_cnf(path)
                    if not check_model(clauses, lits):
                        verdict = "BAD-MODEL"
            else:
                answer, verdict = None, f"status {status}"
            if verdict in ("WRONG", "BAD-MODEL"):
                wrong += 1
            results[(row["file"], name)] = (answer if not verdict else None, seconds, kib, verdict)
            shown = (verdict or answer)
            memory = f"{kib / 1024:7.1f}M" if kib is not None else "      -M"
            cells.append(f"{shown:>9} {seconds:8.2f}s {memory}")
        short = row["file"].replace(".cnf.gz", "")
        print(short[:57].ljust(58) + expected.ljust(9) + "".join(f"{c:>28}" for c in cells), flush=True)

    print()
    print(f"# instances: {len(rows)}")
    for name in names:
        solved = sum(1 for r in rows if results[(r["file"], name)][0] is not None)
        # PAR-2: the time of every solved instance, twice the limit for every other.
        par2 = sum(results[(r["file"], name)][1] if results[(r["file"], name)][0] is not None else 2 * args.timeout
                   for r in rows)
        print(f"# solved by {name}: {solved}, PAR-2 {par2:.1f} s")
    if BASELINE in names:
        for name in names:
            if name == BASELINE:
                continue
            both = [r["file"] for r in rows if results[(r["file"], name)][0] and results[(r["file"], BASELINE)][0]]
            if not both:
                print(f"# {name}/{BASELINE}: no instance solved by both")
                continue
            ratios = [results[(f, name)][1] / max(results[(f, BASELINE)][1], 1e-3) for f in both]
            kib = lambda f, n: results[(f, n)][2] or 0
            mem = [kib(f, name) / max(kib(f, BASELINE), 1) for f in both]
            peak = max(kib(f, name) for f in both) / max(max(kib(f, BASELINE) for f in both), 1)
            print(f"# {name}/{BASELINE} on {len(both)} instances both solve: median time ratio {statistics.median(ratios):.2f}, "
                  f"median memory ratio {statistics.median(mem):.2f}, peak memory ratio {peak:.2f}")
    solved = {n: [results[(r["file"], n)][1] for r in rows if results[(r["file"], n)][0] is not None]
              for n in names}
    if wrong:
        print(f"# WRONG ANSWERS OR MODELS: {wrong}")
        return 1, solved
    return 0, solved


if __name__ == "__main__":
    sys.exit(main())
