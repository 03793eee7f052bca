"""Velmora, a core-guided MaxSAT solver (type stub of the compiled module).

Arguments of the wrong type raise TypeError, values out of range ValueError.
"""

import enum
from os import PathLike
from types import TracebackType
from typing import Iterable, List, Literal, Optional, Type, Union

__version__: str

class Status(str, enum.Enum):
    """The answer of a solve: a str-valued Enum, each member equal to its string."""

    OPTIMUM = "OPTIMUM FOUND"
    """An optimal solution was found."""
    SATISFIABLE = "SATISFIABLE"
    """Stopped (timeout, Ctrl-C) with a solution that is not proven optimal."""
    UNSATISFIABLE = "UNSATISFIABLE"
    """No assignment satisfies the hard clauses (and the assumptions)."""
    UNKNOWN = "UNKNOWN"
    """Stopped before any solution was found."""

class Solver:
    """An incremental weighted MaxSAT solver.

    The SAT solver, its learnt clauses and the cardinality encodings built so
    far are kept between solves; every answer is exact for the instance as it
    stands at that solve. Used as a context manager it releases its engine at
    the end of the block; the last answer stays readable.
    """

    def __init__(self, local_search: Optional[bool] = None, **settings: Union[int, bool, None]) -> None:
        """local_search: True runs a local search between the phases of every
        solve (its models meet the hard clauses and the solve's assumptions
        and bound the search from above), False never, None in the solves
        whose soft weights are not all the same. settings: the engine's
        settings by name (threads=3, stats=True, ...), as set_option."""
    @staticmethod
    def from_file(
        path: Union[str, PathLike[str]], local_search: Optional[bool] = None, **settings: Union[int, bool, None]
    ) -> "Solver":
        """A new Solver holding a WCNF file's instance (either format, plain or
        compressed): hard clauses, soft clauses and all its variables.
        ValueError for a missing file, a directory or a rejected file."""
    def set_option(self, name: str, value: Union[int, bool, None]) -> None:
        """Sets one of the engine's settings (help(Solver.set_option) lists
        them): switches True or False, numbers an int within their range;
        ValueError for an unknown name or a value out of range, TypeError for
        a value of the wrong type."""
    def __enter__(self) -> "Solver": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc_value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> Literal[False]: ...
    def close(self) -> None:
        """Releases the engine; the last answer stays readable, any other call
        raises RuntimeError."""
    @property
    def closed(self) -> bool:
        """True once close() released the engine."""
    def add_hard(self, clause: Iterable[int]) -> None:
        """Adds a hard clause (non-zero ints v or -v, |v| < 2**31)."""
    def add_soft(self, clause: Iterable[int], weight: int = 1) -> None:
        """Adds a soft clause whose weight (0 <= weight <= 2**64 - 1) is paid when
        it is falsified; the same clause again adds its weight once more."""
    def set_weight(self, lit: int, weight: int) -> None:
        """Sets the weight paid when lit is true (0 frees it). The soft unit
        clause [l] is the soft literal -l: set_weight(-l, w) re-weights it."""
    def assume(self, lits: Iterable[int]) -> None:
        """Assumes the literals true for the next solve only."""
    def solve(
        self, assumptions: Optional[Iterable[int]] = None, timeout: Optional[float] = None
    ) -> Status:
        """Solves under the assumptions (for this solve only), stopping after
        timeout seconds or at Ctrl-C (KeyboardInterrupt; the state stays
        readable). RuntimeError while another thread solves with this solver."""
    @property
    def status(self) -> Optional[Status]:
        """Status of the last solve (None before any)."""
    @property
    def cost(self) -> Optional[int]:
        """Cost of the last solve's solution, None without one."""
    @property
    def lower_bound(self) -> Optional[int]:
        """No solution of the last solve's instance costs less (the cost after
        OPTIMUM); None after UNSATISFIABLE and before any solve."""
    @property
    def model(self) -> Optional[List[int]]:
        """v or -v for v = 1 ... the largest variable used, None without a solution."""
    def value(self, lit: int) -> Optional[bool]:
        """The literal's value in the solution; None without one or for an unused variable."""

class FileResult:
    """The answer of solve_file."""

    @property
    def status(self) -> Status:
        """Status.OPTIMUM or Status.UNSATISFIABLE."""
    @property
    def cost(self) -> Optional[int]:
        """The optimal cost, None when unsatisfiable."""
    @property
    def model(self) -> Optional[List[int]]:
        """v or -v for every variable of the file, None when unsatisfiable."""

def solve_file(
    path: Union[str, PathLike[str]], threads: int = 0, local_search: Optional[bool] = None
) -> FileResult:
    """Solves a WCNF file with the weighted search and at most 256 minimisation
    threads, with local search turns (None: when the soft weights differ);
    ValueError for a missing, a directory or a rejected file and for threads
    out of range; MemoryError when memory runs out."""
