"""Tests of the Python module velmora: random incremental sequences against a
brute-force optimum, timeouts, Ctrl-C, bad arguments and solve_file.

Run by ctest with the build's module directory on PYTHONPATH."""

import gzip
import itertools
import os
import random
import signal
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
        rng = random.Random(17)
        solves = unsat = 0
        for sequence in range(80):
            s = velmora.Solver()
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
                s.assume(assumptions)
                status = s.solve()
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


class BadArguments(unittest.TestCase):
    def test_bad_arguments_raise_value_error(self):
        s = velmora.Solver()
        calls = {
            "literal 0": lambda: s.add_hard([1, 0]),
            "literal 2**31": lambda: s.add_hard([2**31]),
            "literal -2**31": lambda: s.add_soft([-(2**31)]),
            "literal not an int": lambda: s.add_hard([1.5]),
            "literal a bool": lambda: s.add_hard([True]),
            "clause not a list": lambda: s.add_hard(7),
            "clause a string": lambda: s.add_soft("12"),
            "negative weight": lambda: s.add_soft([1], -1),
            "weight 2**64": lambda: s.add_soft([1], 2**64),
            "weight not an int": lambda: s.add_soft([1], 1.0),
            "assumption 0": lambda: s.assume([0]),
            "negative timeout": lambda: s.solve(timeout=-1),
            "value of 0": lambda: s.value(0),
            "solve_file threads": lambda: velmora.solve_file(__file__, threads=-1),
            "solve_file missing": lambda: velmora.solve_file("/nonexistent/instance.wcnf"),
        }
        for name, call in calls.items():
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    call()
        # Nothing of the rejected calls reached the instance.
        s.add_soft([1], 2)
        self.assertEqual(s.solve(), "OPTIMUM FOUND")
        self.assertEqual(s.cost, 0)
        self.assertEqual(s.model, [1])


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
