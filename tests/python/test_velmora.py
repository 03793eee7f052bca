"""Tests of the Python module velmora: random incremental sequences against a
brute-force optimum, timeouts, Ctrl-C, bad arguments and solve_file.

Run by ctest with the build's module directory on PYTHONPATH."""

import gzip
import itertools
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import velmora


def brute_force(n, hard, soft, assumptions):
    """Least cost (sum of the weights of falsified soft clauses) over the
    assignments of variables 1..n satisfying hard and assumptions; None when
    there is none."""
    best = None
    for bits in itertools.product((False, True), repeat=n):
        def holds(lit):
            return bits[abs(lit) - 1] == (lit > 0)
        if not all(holds(a) for a in assumptions):
            continue
        if not all(any(holds(l) for l in c) for c in hard):
            continue
        cost = sum(w for c, w in soft if not any(holds(l) for l in c))
        if best is None or cost < best:
            best = cost
    return best


def model_cost(model, soft):
    true = {lit for lit in model}
    return sum(w for c, w in soft if not any(l in true for l in c))


def satisfies(model, clauses):
    true = set(model)
    return all(any(l in true for l in c) for c in clauses)


def pigeonholes(solver, pigeons, holes, soft):
    """At most one pigeon per hole (hard); each pigeon in some hole: hard, or
    b_p -> "p in some hole" with the soft clause (b_p) of weight 1, so that
    all false is a solution at once. Proving the optimum refutes a
    pigeonhole formula."""
    def x(p, q):
        return p * holes + q + 1
    for q in range(holes):
        for p in range(pigeons):
            for r in range(p + 1, pigeons):
                solver.add_hard([-x(p, q), -x(r, q)])
    for p in range(pigeons):
        clause = [x(p, q) for q in range(holes)]
        if soft:
            b = pigeons * holes + 1 + p
            solver.add_hard([-b] + clause)
            solver.add_soft([b])
        else:
            solver.add_hard(clause)


class IncrementalSequences(unittest.TestCase):
    def test_random_sequences_match_brute_force(self):
        # At the default and with three minimisation threads (-p 3).
        for threads in (0, 3):
            with self.subTest(threads=threads):
                self.check_random_sequences(random.Random(17), 80, None, threads)

    def test_random_sequences_with_local_search_on_and_off(self):
        # On: its models bound each solve and must meet its assumptions.
        for local_search, seed in ((True, 23), (False, 29)):
            with self.subTest(local_search=local_search):
                self.check_random_sequences(random.Random(seed), 40, local_search)

    def check_random_sequences(self, rng, sequences, local_search, threads=0):
        solves = unsat = 0
        for sequence in range(sequences):
            s = velmora.Solver(local_search=local_search, threads=threads)
            n = rng.randint(3, 8)
            hard, soft = [], []
            used = set()

            def lit():
                return rng.choice((1, -1)) * rng.randint(1, n)

            for step in range(6):
                for _ in range(rng.randint(0, 2)):
                    c = [lit() for _ in range(rng.randint(2 if step == 0 else 1, 3))]
                    s.add_hard(c)
                    hard.append(c)
                    used.update(abs(l) for l in c)
                for _ in range(rng.randint(1, 3)):
                    # Soft clauses, repeated ones included (their weights add up).
                    c = [lit() for _ in range(rng.randint(1, 3))]
                    if soft and rng.random() < 0.2:
                        c = list(rng.choice(soft)[0])
                    w = rng.choice((1, 1, 2, 3, 10, 2**62, 2**64 - 1))
                    s.add_soft(c, w)
                    soft.append((c, w))
                    used.update(abs(l) for l in c)
                assumptions = [lit() for _ in range(rng.choice((0, 0, 1, 2)))]
                used.update(abs(l) for l in assumptions)
                # Through assume, solve's argument, or split between the two.
                split = rng.randint(0, len(assumptions))
                s.assume(assumptions[:split])
                status = s.solve(assumptions=assumptions[split:])
                solves += 1
                expected = brute_force(n, hard, soft, assumptions)
                where = f"sequence {sequence}, step {step}"
                self.assertEqual(s.status, status)
                if expected is None:
                    unsat += 1
                    self.assertEqual(status, "UNSATISFIABLE", where)
                    self.assertIsNone(s.cost, where)
                    self.assertIsNone(s.model, where)
                    continue
                self.assertEqual(status, "OPTIMUM FOUND", where)
                self.assertEqual(s.cost, expected, where)
                model = s.model
                self.assertEqual([abs(l) for l in model], list(range(1, max(used) + 1)), where)
                self.assertTrue(satisfies(model, hard), where)
                self.assertTrue(all(a in model for a in assumptions), where)
                self.assertEqual(model_cost(model, soft), expected, where)
                for v in range(1, max(used) + 1):
                    if v not in used:  # listed as false, but not part of the instance
                        self.assertIn(-v, model, where)
                        self.assertIsNone(s.value(v), where)
                        continue
                    self.assertIs(s.value(v), v in model, where)
                    self.assertIs(s.value(-v), -v in model, where)
        self.assertGreater(unsat, solves // 50)
        self.assertLess(unsat, solves // 2)

    def test_costs_beyond_64_bits_are_exact(self):
        s = velmora.Solver()
        for v in (1, 2, 3):
            s.add_hard([v])
            s.add_soft([-v], 2**63 + v)
        self.assertEqual(s.solve(), "OPTIMUM FOUND")
        self.assertEqual(s.cost, 3 * 2**63 + 6)

    def test_values_before_a_solve_and_for_unused_variables(self):
        s = velmora.Solver()
        self.assertIsNone(s.status)
        self.assertIsNone(s.cost)
        self.assertIsNone(s.model)
        s.add_hard([3])
        self.assertIsNone(s.value(3))
        self.assertEqual(s.solve(), "OPTIMUM FOUND")
        self.assertEqual(s.cost, 0)
        self.assertIs(s.value(3), True)
        self.assertIsNone(s.value(2))  # never used
        self.assertIn(3, s.model)


class Stopping(unittest.TestCase):
    def test_timeout_with_a_solution(self):
        s = velmora.Solver()
        pigeonholes(s, 13, 12, soft=True)
        start = time.monotonic()
        self.assertEqual(s.solve(timeout=0.3), "SATISFIABLE")
        self.assertLess(time.monotonic() - start, 10)
        self.assertGreaterEqual(s.cost, 1)
        self.assertEqual(len(s.model), 13 * 12 + 13)

    def test_timeout_without_a_solution(self):
        s = velmora.Solver()
        pigeonholes(s, 13, 12, soft=False)
        self.assertEqual(s.solve(timeout=0.3), "UNKNOWN")
        self.assertIsNone(s.cost)
        self.assertIsNone(s.model)

    def test_ctrl_c_raises_keyboard_interrupt_and_keeps_the_solution(self):
        s = velmora.Solver()
        pigeonholes(s, 13, 12, soft=True)
        timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
        start = time.monotonic()
        timer.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                s.solve()
        finally:
            timer.cancel()
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(s.status, "SATISFIABLE")
        self.assertGreaterEqual(s.cost, 1)
        # The solver stays usable.
        s2 = velmora.Solver()
        s2.add_hard([1, 2])
        self.assertEqual(s2.solve(), "OPTIMUM FOUND")


    def test_other_threads_keep_off_a_solving_solver(self):
        s = velmora.Solver()
        pigeonholes(s, 13, 12, soft=True)
        answers = []
        worker = threading.Thread(target=lambda: answers.append(s.solve(timeout=1.0)))
        worker.start()
        time.sleep(0.2)
        with self.assertRaises(RuntimeError):
            s.add_hard([1])
        worker.join()
        self.assertEqual(answers, ["SATISFIABLE"])
        s.add_hard([1])  # idle again


class RefusedSolve(unittest.TestCase):
    """A solve refused because another thread solves with the same solver
    changes nothing of that solve: neither its time limit nor its
    assumptions."""

    def run_beside(self, first_timeout, refused_kwargs):
        s = velmora.Solver()
        pigeonholes(s, 13, 12, soft=True)
        answers = []

        def first():
            start = time.monotonic()
            answers.append((s.solve(timeout=first_timeout), time.monotonic() - start))

        worker = threading.Thread(target=first)
        worker.start()
        # Until the solve has begun: reading the cost is refused then (and
        # changes nothing before).
        waited = time.monotonic()
        while True:
            try:
                s.cost
            except RuntimeError:
                break
            self.assertLess(time.monotonic() - waited, 30, "the first solve did not begin")
            time.sleep(0.005)
        with self.assertRaises(RuntimeError):
            s.solve(**refused_kwargs)
        with self.assertRaises(RuntimeError):
            s.close()  # the engine stays while it searches
        worker.join(60)
        self.assertFalse(worker.is_alive())
        return s, answers[0]

    def test_a_refused_timeout_does_not_stop_the_running_solve(self):
        _, (status, took) = self.run_beside(1.5, {"timeout": 0})
        self.assertEqual(status, "SATISFIABLE")
        self.assertGreater(took, 1.3)

    def test_a_refused_solve_leaves_the_running_time_limit(self):
        _, (status, took) = self.run_beside(1.0, {"timeout": 30})
        self.assertEqual(status, "SATISFIABLE")
        self.assertLess(took, 10)

    def test_a_refused_solve_assumes_nothing(self):
        # The pigeonhole variable 1 assumed false and true: unsatisfiable if
        # the refused call had left them for the next solve.
        s, _ = self.run_beside(1.0, {"assumptions": [1, -1]})
        self.assertEqual(s.solve(timeout=0.3), "SATISFIABLE")


class RepeatedSolve(unittest.TestCase):
    def test_unchanged_instance_never_gets_a_worse_model(self):
        s = velmora.Solver()
        pigeonholes(s, 13, 12, soft=True)
        self.assertEqual(s.solve(timeout=0.5), velmora.Status.SATISFIABLE)
        best = s.cost
        for timeout in (0, 0, 0.01, 0.2, 0):
            with self.subTest(timeout=timeout):
                self.assertEqual(s.solve(timeout=timeout), velmora.Status.SATISFIABLE)
                self.assertLessEqual(s.cost, best)
                self.assertEqual(model_cost(s.model, [([13 * 12 + 1 + p], 1) for p in range(13)]), s.cost)
                best = s.cost
        s.add_hard([-(13 * 12 + 1)])  # changed: no model known at once
        self.assertEqual(s.solve(timeout=0), velmora.Status.UNKNOWN)
        self.assertIsNone(s.cost)


class Status(unittest.TestCase):
    def test_members_equal_the_strings(self):
        strings = {"OPTIMUM": "OPTIMUM FOUND", "SATISFIABLE": "SATISFIABLE",
                   "UNSATISFIABLE": "UNSATISFIABLE", "UNKNOWN": "UNKNOWN"}
        self.assertEqual({m.name: m.value for m in velmora.Status}, strings)
        for member in velmora.Status:
            with self.subTest(member.name):
                text = strings[member.name]
                self.assertIsInstance(member, str)
                self.assertEqual(member, text)
                self.assertEqual(hash(member), hash(text))
                self.assertEqual(str(member), text)
                self.assertEqual(f"{member}", text)
                self.assertEqual("%s" % member, text)
                self.assertIs(velmora.Status(text), member)

    def test_every_answer_is_a_status(self):
        s = velmora.Solver()
        s.add_hard([1])
        answer = s.solve()
        self.assertIs(answer, velmora.Status.OPTIMUM)
        self.assertIs(s.status, velmora.Status.OPTIMUM)
        self.assertIs(s.solve(assumptions=[-1]), velmora.Status.UNSATISFIABLE)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.wcnf")
            with open(path, "w") as f:
                f.write("h 1 0\n")
            self.assertIs(velmora.solve_file(path).status, velmora.Status.OPTIMUM)
            with open(path, "w") as f:
                f.write("h 1 0\nh -1 0\n")
            self.assertIs(velmora.solve_file(path).status, velmora.Status.UNSATISFIABLE)
            self.assertEqual(repr(velmora.solve_file(path)), "FileResult(status='UNSATISFIABLE', cost=None)")


class ContextManager(unittest.TestCase):
    def test_with_releases_the_engine_and_keeps_the_answer(self):
        with velmora.Solver() as s:
            self.assertFalse(s.closed)
            s.add_hard([1, 2])
            s.add_soft([-1], 5)
            s.add_soft([-2], 3)
            self.assertEqual(s.solve(), "OPTIMUM FOUND")
        self.assertTrue(s.closed)
        self.assertIs(s.status, velmora.Status.OPTIMUM)
        self.assertEqual((s.cost, s.lower_bound, s.model), (3, 3, [-1, 2]))
        self.assertIs(s.value(2), True)
        self.assertIs(s.value(-1), True)
        self.assertIsNone(s.value(3))
        calls = {
            "add_hard": lambda: s.add_hard([1]),
            "add_soft": lambda: s.add_soft([1]),
            "set_weight": lambda: s.set_weight(1, 1),
            "assume": lambda: s.assume([1]),
            "solve": lambda: s.solve(),
            "with again": lambda: s.__enter__(),
        }
        for name, call in calls.items():
            with self.subTest(name):
                with self.assertRaises(RuntimeError):
                    call()
        s.close()  # again: nothing
        self.assertEqual(s.cost, 3)

    def test_an_exception_in_the_block_goes_on_and_closes(self):
        with self.assertRaises(KeyError):
            with velmora.Solver() as s:
                s.add_hard([1])
                raise KeyError("out")
        self.assertTrue(s.closed)
        self.assertIsNone(s.status)
        self.assertIsNone(s.cost)
        self.assertIsNone(s.model)

    def test_closed_after_unsatisfiable_and_stopped_answers(self):
        with velmora.Solver() as s:
            s.add_hard([1])
            s.solve(assumptions=[-1])
        self.assertEqual((s.status, s.cost, s.model, s.lower_bound), ("UNSATISFIABLE", None, None, None))
        with velmora.Solver() as s:
            pigeonholes(s, 13, 12, soft=True)
            s.solve(timeout=0.5)
        self.assertEqual(s.status, "SATISFIABLE")
        self.assertEqual(len(s.model), 13 * 12 + 13)
        self.assertLessEqual(s.lower_bound, s.cost)


class LowerBound(unittest.TestCase):
    def test_lower_bound_after_a_stop(self):
        # Three soft pairs x, -x (each pair costs 1, found at once) beside
        # pigeonholes that the search cannot finish: optimum 3 + 1. The
        # bound is the core-guided search's (the branch and bound has none).
        s = velmora.Solver(branch_and_bound=False)
        self.assertIsNone(s.lower_bound)
        pigeonholes(s, 13, 12, soft=True)
        for x in (1001, 1002, 1003):
            s.add_soft([x])
            s.add_soft([-x])
        self.assertEqual(s.solve(timeout=1.0), "SATISFIABLE")
        self.assertIsInstance(s.lower_bound, int)
        self.assertGreaterEqual(s.lower_bound, 3)
        self.assertLessEqual(s.lower_bound, 4)
        self.assertGreaterEqual(s.cost, 4)

    def test_lower_bound_never_exceeds_the_optimum(self):
        rng = random.Random(5)
        for case in range(60):
            s = velmora.Solver()
            n = rng.randint(3, 7)
            hard = [[rng.choice((1, -1)) * rng.randint(1, n) for _ in range(rng.randint(1, 3))]
                    for _ in range(rng.randint(1, 6))]
            soft = [([rng.choice((1, -1)) * rng.randint(1, n) for _ in range(rng.randint(1, 2))],
                     rng.choice((1, 2, 7, 2**63))) for _ in range(rng.randint(1, 8))]
            for c in hard:
                s.add_hard(c)
            for c, w in soft:
                s.add_soft(c, w)
            expected = brute_force(n, hard, soft, [])
            where = f"case {case}"
            status = s.solve(timeout=rng.choice((0, 0, None)))
            if expected is None:
                self.assertIn(status, ("UNSATISFIABLE", "UNKNOWN"), where)
                continue
            if status == "UNKNOWN":
                self.assertLessEqual(s.lower_bound, expected, where)
                continue
            self.assertLessEqual(s.lower_bound, expected, where)
            self.assertGreaterEqual(s.cost, expected, where)
            if status == "OPTIMUM FOUND":
                self.assertEqual((s.cost, s.lower_bound), (expected, expected), where)


class SetWeight(unittest.TestCase):
    def test_random_reweighting_matches_brute_force(self):
        # The reference keeps soft literals (paid when true; a soft unit
        # clause [c] is the literal -c) apart from longer soft clauses.
        rng = random.Random(11)
        for sequence in range(50):
            s = velmora.Solver()
            n = rng.randint(3, 7)
            hard, longer, literal_weight = [], [], {}

            def lit():
                return rng.choice((1, -1)) * rng.randint(1, n)

            for step in range(6):
                for _ in range(rng.randint(0, 2)):
                    c = [lit() for _ in range(rng.randint(2, 3))]
                    s.add_hard(c)
                    hard.append(c)
                for _ in range(rng.randint(1, 3)):
                    kind = rng.random()
                    if kind < 0.5:
                        l, w = lit(), rng.choice((0, 1, 2, 5, 9))
                        s.set_weight(l, w)
                        literal_weight[l] = w
                    elif kind < 0.8:
                        c, w = [lit()], rng.randint(1, 4)
                        s.add_soft(c, w)
                        literal_weight[-c[0]] = literal_weight.get(-c[0], 0) + w
                    else:
                        c, w = [lit(), lit()], rng.randint(1, 4)
                        s.add_soft(c, w)
                        longer.append((c, w))
                soft = longer + [([-l], w) for l, w in literal_weight.items() if w]
                expected = brute_force(n, hard, soft, [])
                where = f"sequence {sequence}, step {step}"
                status = s.solve()
                if expected is None:
                    self.assertEqual(status, "UNSATISFIABLE", where)
                    continue
                self.assertEqual(status, "OPTIMUM FOUND", where)
                self.assertEqual(s.cost, expected, where)
                self.assertEqual(model_cost(s.model, soft), expected, where)
                self.assertTrue(satisfies(s.model, hard), where)


class Signatures(unittest.TestCase):
    def test_help_shows_the_stub_parameter_names(self):
        import ast
        import inspect
        stub = os.path.join(os.path.dirname(velmora.__file__), "velmora.pyi")
        if not os.path.exists(stub):
            self.skipTest(f"no stub next to the module ({stub})")
        with open(stub) as f:
            tree = ast.parse(f.read())
        functions = {}
        for node in tree.body:
            if isinstance(node, ast.FunctionDef):
                functions[node.name] = (velmora, node)
            elif isinstance(node, ast.ClassDef):
                for item in node.body:
                    if isinstance(item, ast.FunctionDef) and not item.name.startswith("__"):
                        functions[f"{node.name}.{item.name}"] = (getattr(velmora, node.name), item)
        self.assertIn("Solver.solve", functions)
        self.assertIn("Solver.from_file", functions)
        for name, (owner, node) in functions.items():
            attribute = getattr(owner, node.name)
            if isinstance(attribute, property):
                self.assertTrue(attribute.__doc__, name)
                continue
            with self.subTest(name):
                stub_names = [a.arg for a in node.args.args if a.arg != "self"]
                if node.args.kwarg is not None:
                    stub_names.append(node.args.kwarg.arg)
                stub_defaults = [ast.literal_eval(d) for d in node.args.defaults]
                signature = inspect.signature(attribute)
                names = [p for p in signature.parameters if p != "self"]
                self.assertEqual(names, stub_names)
                defaults = [p.default for p in signature.parameters.values()
                            if p.default is not inspect.Parameter.empty]
                self.assertEqual(defaults, stub_defaults)
                self.assertTrue(attribute.__doc__.strip(), name)
        # The typed signatures of the stub lead the docstrings help() shows.
        self.assertIn("Solver.set_option", functions)
        for name in ("add_hard", "solve", "set_weight", "from_file", "set_option"):
            self.assertIn(name + "(", getattr(velmora.Solver, name).__doc__)


class Settings(unittest.TestCase):
    LIBRARY = ("threads", "timeout_fast", "coef_minimize", "minimize_conflicts", "minimize_floor_us",
               "minimize_cap_us", "exhaust_conflicts", "linear_conflicts", "core_conflicts",
               "linear_max_clauses", "local_search", "stats", "trace_weighted", "branch_and_bound")

    def stderr_of(self, code):
        """What a fresh interpreter running `code` writes to standard error
        (the engine writes there from C++, below Python's sys.stderr)."""
        env = dict(os.environ)
        for name in ("VELMORA_STATS", "VELMORA_TRACE_WEIGHTED", "VELMORA_TRACE_LOCAL_SEARCH"):
            env.pop(name, None)
        done = subprocess.run([sys.executable, "-c", "import velmora\n" + code], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stderr

    def test_switches_by_keyword_and_set_option_write_only_when_on(self):
        # The lines are the core-guided search's: the branch and bound off.
        instance = ("s.set_option('branch_and_bound', False)\n"
                    "s.add_hard([1, 2]); s.add_soft([-1]); s.add_soft([-2]); assert s.solve() == 'OPTIMUM FOUND'")
        cases = (
            ("stats", "c stats cores "),
            ("trace_weighted", "c weighted solve ends lb 1 ub 1"),
        )
        for name, line in cases:
            for on in (True, False):
                with self.subTest(name, on=on, by="keyword"):
                    err = self.stderr_of(f"s = velmora.Solver({name}={on})\n{instance}")
                    self.assertEqual(line in err, on, err)
                with self.subTest(name, on=on, by="set_option"):
                    err = self.stderr_of(f"s = velmora.Solver()\ns.set_option({name!r}, {on})\n{instance}")
                    self.assertEqual(line in err, on, err)

    def test_every_value_kind_gives_the_optimum(self):
        # Numbers at the ends of their ranges, switches, None for automatic,
        # threads changed between solves (the next solve starts afresh).
        rng = random.Random(5)
        settings = (
            {"threads": 3, "minimize_conflicts": 0, "exhaust_conflicts": 0, "linear_max_clauses": 0},
            {"threads": 0, "linear_conflicts": 0, "core_conflicts": 1, "local_search": True},
            {"timeout_fast": 0, "coef_minimize": 2**32 - 1, "minimize_cap_us": 0, "local_search": None},
        )
        for given in settings:
            with self.subTest(**given):
                s = velmora.Solver(**given)
                n = 10
                hard = [[rng.choice((1, -1)) * rng.randint(1, n) for _ in range(3)] for _ in range(25)]
                soft = [([rng.choice((1, -1)) * rng.randint(1, n)], rng.randint(1, 9)) for _ in range(12)]
                for c in hard:
                    s.add_hard(c)
                for c, w in soft:
                    s.add_soft(c, w)
                expected = brute_force(n, hard, soft, [])
                for threads in (given.get("threads", 0), 2, 0):
                    s.set_option("threads", threads)
                    status = s.solve()
                    if expected is None:
                        self.assertEqual(status, "UNSATISFIABLE")
                        continue
                    self.assertEqual(status, "OPTIMUM FOUND")
                    self.assertEqual(s.cost, expected)
                    self.assertTrue(satisfies(s.model, hard))

    def test_help_lists_every_setting_of_the_library(self):
        for doc in (velmora.Solver.__doc__, velmora.Solver.set_option.__doc__):
            listed = [line.split()[0] for line in doc.splitlines() if line.startswith("    ") and "): " in line]
            self.assertEqual(tuple(listed), self.LIBRARY)
        self.assertIn("threads (0..256, default 0): ", velmora.Solver.set_option.__doc__)
        self.assertIn("stats (True or False, default False): ", velmora.Solver.set_option.__doc__)
        self.assertIn("local_search (None, True or False, default None): ", velmora.Solver.set_option.__doc__)

    def test_set_option_after_close_raises_runtime_error(self):
        s = velmora.Solver()
        s.close()
        with self.assertRaises(RuntimeError):
            s.set_option("threads", 1)


class BadArguments(unittest.TestCase):
    def test_wrong_types_raise_type_error_and_bad_values_value_error(self):
        s = velmora.Solver()
        here = os.path.dirname(os.path.abspath(__file__))
        type_errors = {
            "literal a float": lambda: s.add_hard([1.5]),
            "literal a bool": lambda: s.add_hard([True]),
            "literal a string": lambda: s.add_hard(["1"]),
            "literal None": lambda: s.add_soft([None]),
            "clause an int": lambda: s.add_hard(7),
            "clause a string": lambda: s.add_soft("12"),
            "clause bytes": lambda: s.add_hard(b"\x01"),
            "weight a float": lambda: s.add_soft([1], 1.0),
            "weight a string": lambda: s.add_soft([1], "3"),
            "weight a bool": lambda: s.add_soft([1], True),
            "assumptions an int": lambda: s.assume(1),
            "set_weight literal a float": lambda: s.set_weight(1.0, 2),
            "set_weight weight None": lambda: s.set_weight(1, None),
            "solve assumptions a string": lambda: s.solve(assumptions="1"),
            "solve assumption a float": lambda: s.solve(assumptions=[2.0]),
            "timeout a string": lambda: s.solve(timeout="x"),
            "timeout a bool": lambda: s.solve(timeout=True),
            "timeout with valid assumptions": lambda: s.solve(assumptions=[-1], timeout="1"),
            "value of a float": lambda: s.value(1.0),
            "solve_file path an int": lambda: velmora.solve_file(5),
            "solve_file threads a float": lambda: velmora.solve_file(__file__, threads=1.0),
            "solve_file threads a string": lambda: velmora.solve_file(__file__, threads="2"),
            "from_file path None": lambda: velmora.Solver.from_file(None),
            "local_search an int": lambda: velmora.Solver(local_search=1),
            "local_search a string": lambda: velmora.Solver(local_search="on"),
            "from_file local_search an int": lambda: velmora.Solver.from_file(__file__, local_search=0),
            "solve_file local_search an int": lambda: velmora.solve_file(__file__, local_search=1),
            "unknown setting by keyword": lambda: velmora.Solver(no_such_setting=1),
            "setting the file engine only takes": lambda: velmora.Solver(am1_passes=1),
            "from_file unknown setting": lambda: velmora.Solver.from_file(__file__, no_such_setting=1),
            "threads a bool": lambda: velmora.Solver(threads=True),
            "threads a float": lambda: velmora.Solver(threads=2.0),
            "threads None": lambda: velmora.Solver(threads=None),
            "from_file threads a string": lambda: velmora.Solver.from_file(__file__, threads="2"),
            "stats an int": lambda: velmora.Solver(stats=1),
            "trace_weighted None": lambda: velmora.Solver(trace_weighted=None),
            "set_option name an int": lambda: s.set_option(1, 1),
            "set_option name None": lambda: s.set_option(None, 1),
            "set_option budget a float": lambda: s.set_option("minimize_conflicts", 10.0),
            "set_option budget a bool": lambda: s.set_option("core_conflicts", False),
            "set_option switch an int": lambda: s.set_option("stats", 0),
            "set_option local_search an int": lambda: s.set_option("local_search", -1),
        }
        value_errors = {
            "literal 0": lambda: s.add_hard([1, 0]),
            "literal 2**31": lambda: s.add_hard([2**31]),
            "literal -2**31": lambda: s.add_soft([-(2**31)]),
            "literal 2**70": lambda: s.add_hard([2**70]),
            "negative weight": lambda: s.add_soft([1], -1),
            "weight 2**64": lambda: s.add_soft([1], 2**64),
            "weight -2**70": lambda: s.add_soft([1], -(2**70)),
            "assumption 0": lambda: s.assume([0]),
            "set_weight literal 0": lambda: s.set_weight(0, 1),
            "set_weight negative weight": lambda: s.set_weight(1, -1),
            "solve assumption 0 after a valid one": lambda: s.solve(assumptions=[-1, 0]),
            "negative timeout": lambda: s.solve(timeout=-1),
            "negative float timeout": lambda: s.solve(timeout=-0.5),
            "timeout -2**70": lambda: s.solve(timeout=-(2**70)),
            "NaN timeout": lambda: s.solve(timeout=float("nan")),
            "value of 0": lambda: s.value(0),
            "solve_file negative threads": lambda: velmora.solve_file(__file__, threads=-1),
            "solve_file missing": lambda: velmora.solve_file("/nonexistent/instance.wcnf"),
            "solve_file a directory": lambda: velmora.solve_file(here),
            "from_file missing": lambda: velmora.Solver.from_file("/nonexistent/instance.wcnf"),
            "from_file a directory": lambda: velmora.Solver.from_file(here),
            "threads 257": lambda: velmora.Solver(threads=257),
            "threads -1": lambda: velmora.Solver(threads=-1),
            "threads 2**70": lambda: velmora.Solver(threads=2**70),
            "from_file threads 257": lambda: velmora.Solver.from_file(__file__, threads=257),
            "set_option unknown name": lambda: s.set_option("no_such_setting", 1),
            "set_option a setting of the file engine only": lambda: s.set_option("linear_wait", 4),
            "set_option name in capitals": lambda: s.set_option("THREADS", 1),
            "set_option budget below its range": lambda: s.set_option("minimize_conflicts", -1),
            "set_option budget above its range": lambda: s.set_option("minimize_conflicts", 2**31),
            "set_option timeout_fast 2**32": lambda: s.set_option("timeout_fast", 2**32),
            "set_option threads 2**64": lambda: s.set_option("threads", 2**64),
        }
        for errors, expected in ((type_errors, TypeError), (value_errors, ValueError)):
            for name, call in errors.items():
                with self.subTest(name):
                    with self.assertRaises(expected):
                        call()
        # Nothing of the rejected calls reached the instance (an assumption
        # -1 would make the cost 2).
        s.add_soft([1], 2)
        self.assertEqual(s.solve(), "OPTIMUM FOUND")
        self.assertEqual(s.cost, 0)
        self.assertEqual(s.model, [1])

    def test_messages_of_the_program_for_paths_and_threads(self):
        here = os.path.dirname(os.path.abspath(__file__))
        cases = (
            ("directory", lambda: velmora.solve_file(here), "File is actually a directory: " + here),
            ("directory, from_file", lambda: velmora.Solver.from_file(here),
             "File is actually a directory: " + here),
            ("missing", lambda: velmora.solve_file("/nonexistent/x.wcnf"),
             "File does not exist: /nonexistent/x.wcnf"),
            ("threads 257", lambda: velmora.solve_file(__file__, threads=257),
             "at most 256 minimisation threads, not 257"),
            ("threads 300", lambda: velmora.solve_file(__file__, threads=300),
             "at most 256 minimisation threads, not 300"),
            ("threads 2**70", lambda: velmora.solve_file(__file__, threads=2**70),
             f"at most 256 minimisation threads, not {2**70}"),
        )
        for name, call, message in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)

    def test_solve_file_accepts_256_threads(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.wcnf")
            with open(path, "w") as f:
                f.write("h 1 2 0\n3 -1 0\n2 -2 0\n")
            result = velmora.solve_file(path, threads=256)
        self.assertEqual(result.status, velmora.Status.OPTIMUM)
        self.assertEqual(result.cost, 2)

    def test_out_of_memory_raises_memory_error(self):
        # Under an address-space cap, in a child interpreter: a file naming
        # variable 10**8 (its solver needs more than the cap), read by the
        # file engine and by from_file.
        try:
            import resource  # noqa: F401
        except ImportError:
            self.skipTest("no resource module to cap the memory")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "large.wcnf")
            with open(path, "w") as f:
                f.write("h 100000000 0\n1 -2 0\n")
            script = (
                "import resource, sys, velmora\n"
                "cap = 1500 * 2**20\n"
                "resource.setrlimit(resource.RLIMIT_AS, (cap, cap))\n"
                "for call in (velmora.solve_file, velmora.Solver.from_file):\n"
                "    try:\n"
                "        call(sys.argv[1])\n"
                "        print(call.__name__, 'no error')\n"
                "    except MemoryError as e:\n"
                "        print(call.__name__, 'MemoryError', e)\n"
                "    except BaseException as e:\n"
                "        print(call.__name__, type(e).__name__, e)\n")
            run = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True,
                                 timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual([l.split()[:2] for l in lines],
                         [["solve_file", "MemoryError"], ["from_file", "MemoryError"]], run.stdout)


class SolveFile(unittest.TestCase):
    HARD = [[1, 2], [-1, -3], [2, 3, 4]]
    SOFT = [([-2], 4), ([-4], 3), ([1], 2), ([3, -1], 1)]

    def write(self, name, text, compress=False):
        path = os.path.join(self.dir.name, name)
        data = text.encode()
        with (gzip.open(path, "wb") if compress else open(path, "wb")) as f:
            f.write(data)
        return path

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_both_formats_and_compression_give_the_optimum(self):
        expected = brute_force(4, self.HARD, self.SOFT, [])
        top = 100
        header = "p wcnf 4 7 100\n" + "".join(
            f"{top} {' '.join(map(str, c))} 0\n" for c in self.HARD) + "".join(
            f"{w} {' '.join(map(str, c))} 0\n" for c, w in self.SOFT)
        headerless = "".join(f"h {' '.join(map(str, c))} 0\n" for c in self.HARD) + "".join(
            f"{w} {' '.join(map(str, c))} 0\n" for c, w in self.SOFT)
        for name, text, compress in (("p.wcnf", header, False), ("h.wcnf", headerless, False),
                                     ("h.wcnf.gz", headerless, True)):
            with self.subTest(name):
                result = velmora.solve_file(self.write(name, text, compress))
                self.assertEqual(result.status, "OPTIMUM FOUND")
                self.assertEqual(result.cost, expected)
                self.assertEqual([abs(l) for l in result.model], [1, 2, 3, 4])
                self.assertTrue(satisfies(result.model, self.HARD))
                self.assertEqual(model_cost(result.model, self.SOFT), expected)

    def test_from_file_builds_an_incremental_solver(self):
        import bz2
        import lzma
        import pathlib
        header = "c six variables declared, four used\np wcnf 6 8 100\n" + "".join(
            f"100 {' '.join(map(str, c))} 0\n" for c in self.HARD) + "".join(
            f"{w} {' '.join(map(str, c))} 0\n" for c, w in self.SOFT) + "0 -1 0\n"
        headerless = "".join(f"h {' '.join(map(str, c))} 0\n" for c in self.HARD) + "".join(
            f"{w} {' '.join(map(str, c))} 0\n" for c, w in self.SOFT)
        files = (("p.wcnf", header, None, 6), ("h.wcnf", headerless, None, 4),
                 ("h.wcnf.gz", headerless, gzip.compress, 4), ("h.wcnf.xz", headerless, lzma.compress, 4),
                 ("p.wcnf.bz2", header, bz2.compress, 6))
        for name, text, compress, variables in files:
            with self.subTest(name):
                path = os.path.join(self.dir.name, name)
                with open(path, "wb") as f:
                    f.write(compress(text.encode()) if compress else text.encode())
                s = velmora.Solver.from_file(pathlib.Path(path))
                self.assertEqual(s.solve(), "OPTIMUM FOUND")
                self.assertEqual(s.cost, brute_force(4, self.HARD, self.SOFT, []))
                self.assertEqual([abs(l) for l in s.model], list(range(1, variables + 1)))
                self.assertTrue(satisfies(s.model, self.HARD))
                self.assertEqual(model_cost(s.model, self.SOFT), s.cost)
                # Then changed and solved like any solver.
                s.add_hard([-2])
                s.add_soft([4, 1], 6)
                hard, soft = self.HARD + [[-2]], self.SOFT + [([4, 1], 6)]
                self.assertEqual(s.solve(assumptions=[4]), "OPTIMUM FOUND")
                self.assertEqual(s.cost, brute_force(4, hard, soft, [4]))
                self.assertEqual(s.solve(), "OPTIMUM FOUND")
                self.assertEqual(s.cost, brute_force(4, hard, soft, []))

    def test_from_file_of_a_p_cnf_and_an_unsatisfiable_file(self):
        s = velmora.Solver.from_file(self.write("c.cnf", "p cnf 2 3\n1 2 0\n-1 0\n-2 0\n"))
        self.assertEqual(s.solve(), "OPTIMUM FOUND")
        self.assertEqual(s.cost, 1)  # every clause soft with weight 1
        s = velmora.Solver.from_file(self.write("u.wcnf", "h 1 0\nh -1 0\n1 2 0\n"))
        self.assertEqual(s.solve(), "UNSATISFIABLE")

    def test_from_file_rejects_what_solve_file_rejects(self):
        for name, text in (("number.wcnf", "p wcnf 2 1 10\n10 1 x 0\n"),
                           ("header.wcnf", "p  wcnf 2 1 10\n10 1 2 0\n"),
                           ("count.wcnf", "p wcnf 2 1 10\n10 1 2 0\n3 1 0\n")):
            with self.subTest(name):
                path = self.write(name, text)
                with self.assertRaises(ValueError) as from_file:
                    velmora.Solver.from_file(path)
                with self.assertRaises(ValueError) as solve_file:
                    velmora.solve_file(path)
                self.assertEqual(str(from_file.exception), str(solve_file.exception))

    def test_optimum_beyond_64_bits_is_exact(self):
        soft = [(c, 2**64 - 1 - i) for i, (c, _) in enumerate(self.SOFT)]
        expected = brute_force(4, self.HARD, soft, [])
        self.assertGreater(expected, 2**64)
        text = "".join(f"h {' '.join(map(str, c))} 0\n" for c in self.HARD) + "".join(
            f"{w} {' '.join(map(str, c))} 0\n" for c, w in soft)
        result = velmora.solve_file(self.write("big.wcnf", text))
        self.assertEqual(result.status, "OPTIMUM FOUND")
        self.assertEqual(result.cost, expected)
        self.assertEqual(model_cost(result.model, soft), expected)

    def test_every_local_search_setting_gives_the_optimum(self):
        # Weighted and unit-weight files, solved whole and through from_file.
        unit = [(c, 1) for c, _ in self.SOFT]
        for name, soft in (("weighted", self.SOFT), ("unit", unit)):
            expected = brute_force(4, self.HARD, soft, [])
            text = "".join(f"h {' '.join(map(str, c))} 0\n" for c in self.HARD) + "".join(
                f"{w} {' '.join(map(str, c))} 0\n" for c, w in soft)
            path = self.write(name + ".wcnf", text)
            for local_search in (None, True, False):
                with self.subTest(name, local_search=local_search):
                    result = velmora.solve_file(path, local_search=local_search)
                    self.assertEqual(result.status, "OPTIMUM FOUND")
                    self.assertEqual(result.cost, expected)
                    self.assertEqual(model_cost(result.model, soft), expected)
                    s = velmora.Solver.from_file(path, local_search=local_search)
                    self.assertEqual(s.solve(assumptions=[3]), "OPTIMUM FOUND")
                    self.assertEqual(s.cost, brute_force(4, self.HARD, soft, [3]))
                    self.assertIn(3, s.model)

    def test_unsatisfiable_file(self):
        result = velmora.solve_file(self.write("u.wcnf", "h 1 0\nh -1 0\n1 2 0\n"))
        self.assertEqual(result.status, "UNSATISFIABLE")
        self.assertIsNone(result.cost)
        self.assertIsNone(result.model)

    def test_rejected_files_raise_value_error(self):
        # A malformed number would end the velmora program (status 3); here
        # the interpreter survives it.
        for name, text in (("number.wcnf", "p wcnf 2 1 10\n10 1 x 0\n"),
                           ("header.wcnf", "p  wcnf 2 1 10\n10 1 2 0\n"),
                           ("count.wcnf", "p wcnf 2 1 10\n10 1 2 0\n3 1 0\n")):
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    velmora.solve_file(self.write(name, text))


if __name__ == "__main__":
    unittest.main()
