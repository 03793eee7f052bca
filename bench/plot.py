"""Pictures of the benchmark tables (bench/maxsat.sh, bench/sat.sh, bench/anytime.sh with
--plot FILE.png), drawn with Debian's python3-matplotlib.

Each drawing function writes one PNG and returns the line that ends the table: "plot: FILE" when
it was written, else "no plot: REASON" (matplotlib is not installed, the file cannot be
written). A missing picture never fails the benchmark: the table stands on its own.

When the interpreter running the table has no matplotlib (a virtual environment, an interpreter
of its own), the picture is drawn by Debian's /usr/bin/python3, where python3-matplotlib
installs: this file run as a program, `plot.py cactus|anytime FILE TITLE LIMIT` with the data as
JSON on standard input.
"""
import json
import os
import subprocess
import sys

MISSING = "python3-matplotlib is not installed (Debian package python3-matplotlib)"
DEBIAN_PYTHON = "/usr/bin/python3"
# Set for the drawing run of Debian's interpreter, which must not hand the work on again.
DELEGATED = "VELMORA_PLOT_DELEGATED"


def cactus(path, title, limit, solved):
    """A cactus plot: instances solved against time, one line per solver.

    solved maps each solver's name to the wall seconds of the instances it solved (within the
    limit); the line of a solver passes through (t, n) when n of its instances took at most t
    seconds each. The time axis is logarithmic, from 10 ms to the limit; the legend gives each
    solver's count.
    """
    return _draw("cactus", path, title, limit, solved)


def anytime(path, title, limit, runs):
    """Best cost over known cost against time, one line per instance.

    runs maps an instance name to (known cost, [(seconds, cost), ...]), the "o" lines of its run
    in order. An instance's line starts at its first model and steps down at every better one
    to the limit; the ratio 1 is the known cost. Instances without a model or whose known cost
    is 0 or unknown have no ratio and are left out (the title counts them).
    """
    return _draw("anytime", path, title, limit, runs)


def take_option(argv):
    """Takes "--plot FILE" (or "--plot=FILE") out of an argument list: returns (FILE or None,
    the other arguments in order). Raises ValueError when --plot has no file name."""
    path, rest, i = None, [], 0
    while i < len(argv):
        if argv[i] == "--plot":
            if i + 1 >= len(argv):
                raise ValueError("--plot needs a file name")
            path, i = argv[i + 1], i + 2
        elif argv[i].startswith("--plot="):
            path, i = argv[i][len("--plot="):], i + 1
        else:
            rest.append(argv[i])
            i += 1
    return path, rest


def _pyplot():
    """matplotlib's pyplot on a backend that needs no display, or None when it is missing."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    return plt


def _draw(kind, path, title, limit, data):
    plt = _pyplot()
    if plt is not None:
        return _DRAWERS[kind](plt, path, title, limit, data)
    if os.environ.get(DELEGATED) or not os.access(DEBIAN_PYTHON, os.X_OK):
        return "no plot: " + MISSING
    env = dict(os.environ, **{DELEGATED: "1"})
    proc = subprocess.run([DEBIAN_PYTHON, os.path.abspath(__file__), kind, path, title, repr(limit)],
                          input=json.dumps(data), capture_output=True, text=True, env=env)
    lines = proc.stdout.strip().splitlines()
    if proc.returncode != 0 or not lines:
        return "no plot: %s could not draw it: %s" % (DEBIAN_PYTHON, proc.stderr.strip()[-300:])
    return lines[-1]


def _draw_cactus(plt, path, title, limit, solved):
    from matplotlib.ticker import MaxNLocator
    fig, ax = plt.subplots(figsize=(8, 5))
    # Times span orders of magnitude: a logarithmic axis from 10 ms (shorter runs count as
    # 10 ms) to the limit.
    floor = min(0.01, limit / 10)
    for name, times in solved.items():
        times = sorted(max(t, floor) for t in times)
        # A step up at each solve time, flat from the last one to the limit.
        xs = [floor] + times + [limit]
        ys = list(range(len(times) + 1)) + [len(times)]
        ax.step(xs, ys, where="post", label="%s (%d)" % (name, len(times)))
    ax.set_xscale("log")
    ax.set_xlim(floor, limit)
    ax.set_ylim(bottom=0)
    ax.yaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_xlabel("time per instance (s, wall)")
    ax.set_ylabel("instances solved")
    ax.set_title(title)
    ax.grid(True, alpha=0.3, which="both")
    ax.legend(loc="upper left")
    fig.tight_layout()
    return _save(plt, fig, path)


def _draw_anytime(plt, path, title, limit, runs):
    fig, ax = plt.subplots(figsize=(8, 5))
    left_out = 0
    drawn = 0
    legend = len(runs) <= 12
    for name, (known, costs) in sorted(runs.items()):
        if not known or not costs:
            left_out += 1
            continue
        xs = [t for t, _ in costs] + [limit]
        ys = [c / known for _, c in costs] + [costs[-1][1] / known]
        ax.step(xs, ys, where="post", label=name if legend else None)
        drawn += 1
    ax.axhline(1.0, color="black", linewidth=0.8, linestyle="--")
    ax.set_xlim(0, limit)
    ax.set_yscale("log", nonpositive="clip")
    ax.set_xlabel("time (s, wall)")
    ax.set_ylabel("best cost / known cost")
    note = "%d instances" % drawn
    if left_out:
        note += "; %d left out (no model, or no known cost above 0)" % left_out
    ax.set_title("%s\n%s" % (title, note))
    ax.grid(True, alpha=0.3, which="both")
    if drawn and legend:
        ax.legend(loc="upper right", fontsize="small")
    fig.tight_layout()
    return _save(plt, fig, path)


_DRAWERS = {"cactus": _draw_cactus, "anytime": _draw_anytime}


def _save(plt, fig, path):
    try:
        fig.savefig(path, dpi=120)
    except (OSError, ValueError) as e:
        return "no plot: cannot write %s: %s" % (path, e)
    finally:
        plt.close(fig)
    return "plot: %s" % os.path.abspath(path)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in _DRAWERS:
        sys.exit("usage: plot.py cactus|anytime FILE TITLE LIMIT < DATA.json")
    print(_draw(sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), json.load(sys.stdin)))
