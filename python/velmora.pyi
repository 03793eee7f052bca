"""Velmora, a core-guided MaxSAT solver (type stub of the compiled module)."""

from os import PathLike
from typing import Iterable, List, Optional, Union

__version__: str

class Solver:
    """An incremental weighted MaxSAT solver.

    The SAT solver, its learnt clauses and the cardinality encodings built so
    far are kept between solves; every answer is exact for the instance as it
    stands at that solve.
    """

    def __init__(self) -> None: ...
    def add_hard(self, clause: Iterable[int]) -> None:
        """Adds a hard clause (non-zero ints); ValueError for an invalid literal."""
    def add_soft(self, clause: Iterable[int], weight: int = 1) -> None:
        """Adds a soft clause whose weight (0 <= weight < 2**64) is paid when it is falsified."""
    def assume(self, lits: Iterable[int]) -> None:
        """Assumes the literals true for the next solve only."""
    def solve(self, timeout: Optional[float] = None) -> str:
        """'OPTIMUM FOUND', 'UNSATISFIABLE', 'SATISFIABLE' (stopped with a solution) or
        'UNKNOWN' (stopped without one). Ctrl-C stops the search and raises
        KeyboardInterrupt; the solver's state stays readable."""
    @property
    def status(self) -> Optional[str]:
        """Status of the last solve (None before any)."""
    @property
    def cost(self) -> Optional[int]:
        """Cost of the last solve's solution, None without one."""
    @property
    def model(self) -> Optional[List[int]]:
        """v or -v for v = 1 ... the largest variable used, None without a solution."""
    def value(self, lit: int) -> Optional[bool]:
        """The literal's value in the solution; None without one or for an unused variable."""

class FileResult:
    """The answer of solve_file."""

    @property
    def status(self) -> str:
        """'OPTIMUM FOUND' or 'UNSATISFIABLE'."""
    @property
    def cost(self) -> Optional[int]:
        """The optimal cost, None when unsatisfiable."""
    @property
    def model(self) -> Optional[List[int]]:
        """v or -v for every variable of the file, None when unsatisfiable."""

def solve_file(path: Union[str, PathLike[str]], threads: int = 0) -> FileResult:
    """Solves a WCNF file with the weighted search; ValueError for a missing or rejected file."""
