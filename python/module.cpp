// The Python module velmora: a thin layer over IncrementalMaxSat (the
// library behind velmora/ipamir.h) with WCNF's meaning of a soft clause, and
// solve_file over the reader and the same weighted search.
//
// Arguments follow Python's convention: TypeError for a value of the wrong
// type, ValueError for one of the right type that is out of range. A call
// that raises has changed nothing.
#include <pybind11/pybind11.h>
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arvok/core/Containers.h"
#include "engine/settings.h"
#include "ipamir/incremental_maxsat.h"
#include "python/file_solve.h"

namespace py = pybind11;

namespace {

// The largest `threads` of solve_file: the engine's cap, which the velmora
// program's -p has too (every minimisation thread holds a SAT solver with the
// whole instance).
constexpr unsigned MaxThreads = static_cast<unsigned>(Settings::info(Settings::Id::Threads).max);

// The status type, a str-mixin Enum: its members compare (and hash) equal to
// the status strings and print as them, so code that compares with
// 'OPTIMUM FOUND' keeps working.
const char* const statusSource = R"(
import enum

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

    def __str__(self):
        return str.__str__(self)

    __format__ = str.__format__
)";

// The strings must equal the values in statusSource, because statusObject finds the member by
// them; a string with no member would make Python raise ValueError. Whatever is not one of the
// three named cases, SolveStatus::Error among them, reads as UNKNOWN.
const char* statusName(SolveStatus status) {
    switch (status) {
        case SolveStatus::Optimum: return "OPTIMUM FOUND";
        case SolveStatus::Unsatisfiable: return "UNSATISFIABLE";
        case SolveStatus::Satisfiable: return "SATISFIABLE";
        default: return "UNKNOWN";
    }
}

// Calling an Enum class with a value returns its existing member, so Status("SATISFIABLE") is
// Status.SATISFIABLE itself and `is` comparisons hold. The GIL must be held.
py::object statusObject(SolveStatus status) {
    return py::module_::import("velmora").attr("Status")(statusName(status));
}

std::string reprOf(py::handle value) { return py::str(py::repr(value)); }

// Python's bool is a subclass of int, so PyLong_Check alone would take True as the literal or
// weight 1.
bool isInt(py::handle value) { return PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr()); }

// A literal: an int (not a bool) with 0 < |lit| <= 2**31 - 1.
int32_t toLiteral(py::handle item) {
    if (!isInt(item)) throw py::type_error("a literal must be an int, got " + reprOf(item));
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
    // The lower limit is -(2**31 - 1): -2147483648 would fit an int32_t, but its negation would
    // not, and valueOf, for one, negates literals.
    if (overflow != 0 || value == 0 || value > INT32_MAX || value < -static_cast<long long>(INT32_MAX))
        throw py::value_error("a literal must be a non-zero int with |lit| <= 2**31 - 1, got " + reprOf(item));
    return static_cast<int32_t>(value);
}

// A list (any iterable but a string) of literals.
std::vector<int32_t> toLiterals(py::handle lits, const char* what) {
    // Strings and bytes are iterable too, so they are refused explicitly: bytes yield ints, and
    // the bytes 1 and 2 would otherwise pass as the clause [1, 2].
    if (PyUnicode_Check(lits.ptr()) || PyBytes_Check(lits.ptr()) || !py::isinstance<py::iterable>(lits))
        throw py::type_error(std::string(what) + " must be an iterable of ints, got " + reprOf(lits));
    std::vector<int32_t> result;
    // Walks the iterable once, so a generator works and is used up. A bad literal, or an exception
    // from the iterator, leaves here before the caller has passed any of the literals to the
    // engine.
    for (py::handle item : lits) result.push_back(toLiteral(item));
    return result;
}

// A non-negative int (not a bool) as a 64-bit number; nullopt above 2**64 - 1.
std::optional<uint64_t> toUnsigned(py::handle value, const std::string& what) {
    if (!isInt(value)) throw py::type_error(what + " must be an int, got " + reprOf(value));
    // Refused first because the conversion below fails alike for a negative and for a too large
    // int; after this test a failure means too large.
    if (PyObject_RichCompareBool(value.ptr(), py::int_(0).ptr(), Py_LT) == 1)
        throw py::value_error(what + " must not be negative, got " + reprOf(value));
    unsigned long long result = PyLong_AsUnsignedLongLong(value.ptr());
    // The error indicator decides, not the result: 2**64 - 1 is a valid value and also what the
    // call returns on failure. It is cleared because the caller raises its own message, and a
    // pending Python error would surface in some later call.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return result;
}

// A weight: an int with 0 <= weight <= 2**64 - 1.
uint64_t toWeight(py::handle weight) {
    std::optional<uint64_t> value = toUnsigned(weight, "a weight");
    if (!value) throw py::value_error("a weight must be at most 2**64 - 1, got " + reprOf(weight));
    return *value;
}

// A timeout in seconds: None (no limit) or a non-negative int or float.
std::optional<double> toTimeout(py::handle timeout) {
    if (timeout.is_none()) return std::nullopt;
    double seconds;
    // A bool matches neither branch (isInt refuses it, and it is no float), so timeout=True is a
    // TypeError and not one second.
    if (isInt(timeout)) {
        int overflow = 0;
        long long whole = PyLong_AsLongLongAndOverflow(timeout.ptr(), &overflow);
        // An int too large for 64 bits is still a valid timeout: 10**30 becomes infinity, which
        // solve later caps. A huge negative one becomes -1, so the test below refuses it.
        seconds = overflow > 0 ? HUGE_VAL : overflow < 0 ? -1.0 : static_cast<double>(whole);
    } else if (PyFloat_Check(timeout.ptr())) {
        seconds = PyFloat_AsDouble(timeout.ptr());
    } else {
        throw py::type_error("timeout must be None or a number of seconds, got " + reprOf(timeout));
    }
    // NaN needs its own test, as seconds < 0 is false for it.
    if (std::isnan(seconds) || seconds < 0)
        throw py::value_error("timeout must be a non-negative number of seconds, got " + reprOf(timeout));
    return seconds;
}

// solve_file's threads: an int in 0..MaxThreads, with the program's message.
unsigned toThreads(py::handle threads) {
    std::optional<uint64_t> n = toUnsigned(threads, "threads");
    if (!n || *n > MaxThreads)
        throw py::value_error("at most " + std::to_string(MaxThreads) + " minimisation threads, not " +
                              reprOf(threads));
    return static_cast<unsigned>(*n);
}

// A setting of the engine's table is a switch when its values are 0 and 1,
// and maybe -1 (automatic): Python gives it True, False and, for -1, None.
// Any other setting is a number: an int within its range.
bool isSwitch(Settings::Id id) {
    // A range of 0..1 is a switch, -1..1 a switch with an automatic state, and 0..2 a number.
    const Settings::Info& info = Settings::info(id);
    return info.max == 1 && (info.min == 0 || info.min == -1);
}

// The value of setting `id` given as `value`.
int64_t toSettingValue(Settings::Id id, py::handle value) {
    const Settings::Info& info = Settings::info(id);
    const std::string name = info.name;
    if (isSwitch(id)) {
        const bool automatic = info.min == -1;
        if (automatic && value.is_none()) return -1;
        // Ints are refused here, so a switch given as 1 or 0 is a TypeError; None gets this far
        // only for a switch without an automatic state.
        if (!PyBool_Check(value.ptr()))
            throw py::type_error(name + (automatic ? " must be None, True or False, got " : " must be True or False, got ") +
                                 reprOf(value));
        return value.ptr() == Py_True ? 1 : 0;
    }
    if (!isInt(value)) throw py::type_error(name + " must be an int, got " + reprOf(value));
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // On overflow the call returns -1, which could lie in a setting's range, so the flag has to be
    // tested as well as the range.
    if (overflow != 0 || !Settings::inRange(id, number))
        throw py::value_error(name + " must be an int in " + std::to_string(info.min) + ".." +
                              std::to_string(info.max) + ", got " + reprOf(value));
    return number;
}

// local_search: None (on when the soft weights differ), True or False, as
// the library's mode -1, 1, 0.
int toLocalSearch(py::handle mode) { return static_cast<int>(toSettingValue(Settings::Id::LocalSearch, mode)); }

// The settings given by keyword to Solver and Solver.from_file, each checked;
// TypeError for a name that is no setting of the library, as for any
// unexpected keyword argument.
std::vector<std::pair<Settings::Id, int64_t>> toSettings(const py::kwargs& given, const char* function) {
    std::vector<std::pair<Settings::Id, int64_t>> settings;
    for (const auto& [key, value] : given) {
        const std::string name = py::str(key);
        const Settings::Id id = Settings::find(name.c_str());
        // Settings::Id::Count stands for a name the table lacks, and is tested first so that
        // takes() sees real settings only. A setting the library does not take is refused in the
        // same words as an unknown one.
        if (id == Settings::Id::Count || !IncrementalMaxSat::takes(id))
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument " + reprOf(key));
        settings.emplace_back(id, toSettingValue(id, value));
    }
    return settings;
}

// The settings the library takes, one per line: "name (min..max, default d): help".
std::string settingsHelp() {
    std::string text;
    for (int i = 0; i < static_cast<int>(Settings::Id::Count); i++) {
        const auto id = static_cast<Settings::Id>(i);
        if (!IncrementalMaxSat::takes(id)) continue;
        const Settings::Info& info = Settings::info(id);
        text += "    " + std::string(info.name) + " (";
        if (isSwitch(id))
            text += info.min == -1 ? "None, True or False" : "True or False";
        else
            text += std::to_string(info.min) + ".." + std::to_string(info.max);
        text += ", default " + (isSwitch(id) ? std::string(info.defaultValue == -1 ? "None"
                                                           : info.defaultValue == 1 ? "True" : "False")
                                             : std::to_string(info.defaultValue));
        text += "): " + std::string(info.help) + "\n";
    }
    return text;
}

// A path (str or os.PathLike) naming a file, with the program's messages for
// a missing one and a directory.
std::string toFilePath(py::handle path) {
    // os.fspath raises TypeError for what is not a path. Without it an int would be accepted by
    // os.path.isdir and os.path.exists, which take it as a file descriptor.
    std::string file = py::str(py::module_::import("os").attr("fspath")(path));
    py::object osPath = py::module_::import("os.path");
    if (osPath.attr("isdir")(file).cast<bool>()) throw py::value_error("File is actually a directory: " + file);
    if (!osPath.attr("exists")(file).cast<bool>()) throw py::value_error("File does not exist: " + file);
    return file;
}

// Goes through the decimal digits because a Cost can exceed 64 bits: 2**64 passes as
// "18446744073709551616". PyLong_FromString returns a new reference, so steal takes it over;
// borrowing would leak one int per call.
py::int_ costToInt(Cost cost) {
    std::string digits = costToString(cost);
    return py::reinterpret_steal<py::int_>(PyLong_FromString(digits.c_str(), nullptr, 10));
}

// The Python-facing wrapper of one IncrementalMaxSat. It is idle, busy (solve running with the GIL
// released) or closed (solver null). Calls that change the instance go through checkUsable, which
// wants an idle and open solver; reading the cost, bound or model needs checkIdle alone, since
// after close they come from the copies that close made. Arguments are converted completely before
// the engine is called, which is how a refused call changes nothing.
class Solver {
public:
    // Settings already checked; threads, if among them, builds the engine
    // with that many threads at once.
    Solver(int localSearch, const std::vector<std::pair<Settings::Id, int64_t>>& settings) {
        // The thread count is needed before the engine exists, so it is looked up ahead of the
        // loop that applies the settings; that loop then passes the same count once more.
        int64_t threads = Settings::defaultOf(Settings::Id::Threads);
        for (const auto& [id, value] : settings)
            if (id == Settings::Id::Threads) threads = value;
        solver = std::make_unique<IncrementalMaxSat>(static_cast<unsigned>(threads));
        solver->setLocalSearch(localSearch);
        for (const auto& [id, value] : settings) solver->setOption(id, value);
    }

    static std::unique_ptr<Solver> create(py::handle localSearch, const py::kwargs& settings) {
        const int mode = toLocalSearch(localSearch);
        return std::make_unique<Solver>(mode, toSettings(settings, "Solver"));
    }

    static std::unique_ptr<Solver> fromFile(py::handle path, py::handle localSearch, const py::kwargs& settings) {
        const int mode = toLocalSearch(localSearch);
        const auto checked = toSettings(settings, "from_file");
        std::string file = toFilePath(path);
        // Built only now, when the arguments and the path have passed. If the reader rejects the
        // file, s is destroyed with what it had read, and Python gets no half-filled solver.
        auto s = std::make_unique<Solver>(mode, checked);
        try {
            // Leaving the try block by an exception destroys release first, so the GIL is held
            // again when the handler creates the Python error.
            py::gil_scoped_release release;  // the new solver is nobody else's yet
            loadFile(file, *s->solver);
        } catch (const RejectedInstance& e) {
            throw py::value_error(e.what());
        }
        return s;
    }

    // Sets a setting the library takes by its name.
    void setOption(py::handle name, py::handle value) {
        checkUsable();
        if (!PyUnicode_Check(name.ptr())) throw py::type_error("a setting's name must be a str, got " + reprOf(name));
        const std::string text = py::str(name);
        const Settings::Id id = Settings::find(text.c_str());
        // The same test as in toSettings, but a ValueError: there the name is a keyword, here it
        // is an argument's value.
        if (id == Settings::Id::Count || !IncrementalMaxSat::takes(id))
            throw py::value_error("no setting " + reprOf(name) + " of velmora.Solver");
        solver->setOption(id, toSettingValue(id, value));
    }

    void addHard(py::handle clause) {
        checkUsable();
        solver->addClause(toLiterals(clause, "a clause"));
    }

    void addSoft(py::handle clause, py::handle weight) {
        checkUsable();
        std::vector<int32_t> lits = toLiterals(clause, "a clause");
        // Converted before the clause is handed over, so a bad weight does not leave the clause
        // behind.
        uint64_t w = toWeight(weight);
        solver->addSoftClause(lits, w);
    }

    // The weight is charged when lit is true, the reverse of a soft clause: set_weight(-3, 5)
    // costs 5 when variable 3 is false, as add_soft([3], 5) does.
    void setWeight(py::handle lit, py::handle weight) {
        checkUsable();
        int32_t l = toLiteral(lit);
        uint64_t w = toWeight(weight);
        solver->addSoftLit(l, w);
    }

    void assume(py::handle lits) {
        checkUsable();
        // toLiterals finishes the whole list before the loop starts, so a bad literal at the end
        // means that none of them is assumed.
        for (int32_t lit : toLiterals(lits, "the assumptions")) solver->assume(lit);
    }

    py::object solve(py::handle assumptions, py::handle timeout) {
        // Every check first: a refused call leaves the solver (and a solve
        // running in another thread) as it was.
        checkUsable();
        std::vector<int32_t> assumed;
        if (!assumptions.is_none()) assumed = toLiterals(assumptions, "the assumptions");
        std::optional<double> limit = toTimeout(timeout);

        // Comes after the timeout check, as a bad timeout would otherwise leave these literals
        // assumed for the next solve. They add to the ones given earlier through assume.
        for (int32_t lit : assumed) solver->assume(lit);
        useDeadline = limit.has_value();
        if (useDeadline) {
            // The cap keeps the conversion to the clock's integer ticks from overflowing: in
            // nanoseconds 1e9 s is 1e18, below the 64-bit limit of about 9.2e18, while infinity or
            // 1e30 would not fit. A timeout of 0 gives a deadline that has passed by the first
            // poll.
            double seconds = std::min(*limit, 1e9);
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
        }
        interrupted = false;
        status.reset();  // no answer until this solve gives one (it may throw)
        solver->setTerminate(this, &Solver::terminate);
        SolveStatus result;
        {
            // Cleared with the GIL held, also when the solve throws.
            struct Idle {
                Solver& s;
                ~Idle() {
                    s.busy = false;
                    s.solver->setTerminate(nullptr, nullptr);
                }
            } idle{*this};
            // Set while the GIL is still held: a thread that gets the GIL next finds busy already
            // true in checkIdle.
            busy = true;
            // Locals are destroyed in reverse order, so at the end of the block release takes the
            // GIL back first and ~Idle clears busy after that. Swapping the two declarations would
            // clear it without the GIL.
            py::gil_scoped_release release;
            result = solver->solve();
        }
        status = result;
        // Fixed at the solve, so variables introduced later do not lengthen the model: after a
        // solve over 3 variables, a new clause with variable 5 does not make model() go beyond 3.
        solvedMaxVar = solver->maxVariable();
        // Ctrl-C: the KeyboardInterrupt raised by the signal check goes on,
        // with the solver's state (status, best model) kept for the caller.
        if (interrupted) throw py::error_already_set();
        return statusObject(result);
    }

    // Releases the engine; the last answer stays readable.
    void close() {
        // Tested before the null check, so close during another thread's solve raises and does not
        // pull the engine away from it. A second close returns at the next line and keeps the
        // first one's copies.
        checkIdle();
        if (!solver) return;
        closedSolution = solver->hasSolution();
        if (closedSolution) {
            closedCost = solver->cost();
            closedValues.assign(static_cast<size_t>(solvedMaxVar) + 1, 0);
            for (int32_t v = 1; v <= solvedMaxVar; v++) {
                int32_t value = solver->value(v);
                // The engine answers with the signed variable, which may not fit 8 bits, so the
                // sign alone is kept: -300 is stored as -1, and valueOf multiplies it back to
                // -300.
                closedValues[static_cast<size_t>(v)] = static_cast<int8_t>(value > 0 ? 1 : value < 0 ? -1 : 0);
            }
        }
        // Copied without a solution too, because lowerBound also answers after a solve that ended
        // as UNKNOWN.
        closedLowerBound = solver->lowerBound();
        // Last, because hasSolution, cost, lowerBound and valueOf switch to the copies as soon as
        // solver is null.
        solver.reset();
    }

    // Does not look at busy, so it can be asked while a solve runs; the pointer is reset only in
    // close, which refuses then.
    bool closed() const { return !solver; }

    // Readable during a solve as well. It is None then, because solve empties status before it
    // gives up the GIL, and stays None if the solve throws.
    py::object getStatus() const { return status ? statusObject(*status) : py::none(); }

    py::object cost() const {
        checkIdle();
        if (!hasSolution()) return py::none();
        return costToInt(solver ? solver->cost() : closedCost);
    }

    py::object lowerBound() const {
        checkIdle();
        // Depends on the status, not on a solution, so UNKNOWN has a bound. After UNSATISFIABLE
        // there is no solution to bound. SolveStatus::Error gives None although Python sees that
        // status as UNKNOWN.
        if (!status || *status == SolveStatus::Unsatisfiable || *status == SolveStatus::Error) return py::none();
        return costToInt(solver ? solver->lowerBound() : closedLowerBound);
    }

    py::object model() const {
        checkIdle();
        if (!hasSolution()) return py::none();
        py::list values;
        // A variable without a value counts as false here, since 0 > 0 fails and -v is listed;
        // value() tells the two apart and returns None for it.
        for (int32_t v = 1; v <= solvedMaxVar; v++) values.append(valueOf(v) > 0 ? v : -v);
        return values;
    }

    py::object value(py::handle lit) const {
        checkIdle();
        int32_t l = toLiteral(lit);
        int32_t v = hasSolution() ? valueOf(l) : 0;
        if (v == 0) return py::none();
        // The sign of v is the variable's value whichever literal was asked: with variable 3
        // false, v is -3 for both 3 and -3, so value(3) gives False and value(-3) gives True.
        return py::bool_((v > 0) == (l > 0));
    }

private:
    std::unique_ptr<IncrementalMaxSat> solver;  // null once closed
    // Set while solve runs without the GIL: other threads must keep off.
    bool busy = false;
    std::optional<SolveStatus> status;
    int32_t solvedMaxVar = 0;
    bool useDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    // Tells solve why the search stopped: set when a signal handler raised, left false for the
    // deadline.
    bool interrupted = false;
    // The last answer, kept when the engine is released.
    bool closedSolution = false;
    Cost closedCost = 0;
    Cost closedLowerBound = 0;
    std::vector<int8_t> closedValues;  // per variable: 1 true, -1 false, 0 no value

    // A plain bool is enough for busy because it is read and written with the GIL held. pybind11
    // turns std::runtime_error into Python's RuntimeError.
    void checkIdle() const {
        if (busy) throw std::runtime_error("velmora.Solver is solving in another thread");
    }
    void checkUsable() const {
        checkIdle();
        if (!solver) throw std::runtime_error("velmora.Solver is closed");
    }
    bool hasSolution() const { return solver ? solver->hasSolution() : closedSolution; }
    // lit or -lit as in the solution; 0 without a value.
    int32_t valueOf(int32_t lit) const {
        if (solver) return solver->value(lit);
        int32_t var = lit > 0 ? lit : -lit;
        // Variables above solvedMaxVar have no slot in the copies, so they read as having no
        // value.
        if (static_cast<size_t>(var) >= closedValues.size()) return 0;
        return closedValues[static_cast<size_t>(var)] * var;
    }

    // Polled from the search (the GIL is released there): the deadline, then
    // Python's pending signals (Ctrl-C).
    static int terminate(void* self) {
        auto* s = static_cast<Solver*>(self);
        // Needs no GIL and comes first, so an expired deadline stops the search without waiting
        // for another Python thread to give up the GIL.
        if (s->useDeadline && std::chrono::steady_clock::now() >= s->deadline) return 1;
        py::gil_scoped_acquire acquire;
        // Python runs signal handlers in its main thread only, so for a solve started from another
        // thread this returns 0 and Ctrl-C reaches the main thread instead. A handler may raise
        // any exception, not just KeyboardInterrupt.
        if (PyErr_CheckSignals() != 0) {
            // The exception stays pending in this thread while the search winds down, and solve
            // raises it afterwards; the search itself sees a request to stop, the same as for the
            // deadline.
            s->interrupted = true;
            return 1;
        }
        return 0;
    }
};

// Holds Python objects, so it must be created and destroyed with the GIL held. cost and model stay
// None unless an optimum was found; status starts as a null object and solveFileFromPython sets it
// before returning.
class FileResult {
public:
    py::object status;
    py::object cost = py::none();
    py::object model = py::none();
};

FileResult solveFileFromPython(py::handle path, py::handle threads, py::handle localSearch) {
    std::string file = toFilePath(path);
    unsigned n = toThreads(threads);
    int mode = toLocalSearch(localSearch);
    FileSolution solution;
    try {
        // Released for the whole read and search, so other Python threads run on. The solution is
        // plain C++ data and can be filled meanwhile; the Python objects are made after this
        // block.
        py::gil_scoped_release release;
        solution = solveFile(file, n, mode);
    } catch (const RejectedInstance& e) {
        throw py::value_error(e.what());
    }
    FileResult result;
    // Two outcomes suffice because this solve is given no deadline and no terminate callback:
    // without an optimum the hard clauses are unsatisfiable.
    result.status = statusObject(solution.optimum ? SolveStatus::Optimum : SolveStatus::Unsatisfiable);
    if (solution.optimum) {
        result.cost = costToInt(static_cast<Cost>(solution.cost));
        py::list values;
        for (int32_t lit : solution.model) values.append(lit);
        result.model = values;
    }
    return result;
}

}  // namespace

// Runs at import. Most bound methods take py::handle, which accepts any object, so wrong types
// reach the checks above and get their messages instead of pybind11's general one.
PYBIND11_MODULE(velmora, m) {
    // Each docstring begins with a text signature (what help() and
    // inspect.signature show) and the typed signature of velmora.pyi.
    py::options options;
    // pybind11 would otherwise put its own signature line in front, and Python finds a text
    // signature only at the very start of a docstring. The setting lasts as long as options lives,
    // so that object has to outlive the definitions below.
    options.disable_function_signatures();

    m.doc() =
        "Velmora, a core-guided MaxSAT solver.\n\n"
        "Solver builds a weighted instance incrementally (hard clauses, soft clauses whose weight is\n"
        "paid when they are falsified, assumptions for one solve) and solves it as often as wanted;\n"
        "Solver.from_file starts one from a WCNF file; solve_file solves one WCNF file with the\n"
        "same weighted search. Status is the type of every answer.\n\n"
        "    with velmora.Solver() as s:\n"
        "        s.add_hard([1, 2])\n"
        "        s.add_soft([-1], 5)\n"
        "        s.solve()             # Status.OPTIMUM == 'OPTIMUM FOUND'\n"
        "        s.cost, s.model       # 0, [-1, 2]\n\n"
        "Arguments of the wrong type raise TypeError, values out of range ValueError.";

    py::dict scope;
    // The class statement takes __module__ from this name, so Status belongs to velmora, where
    // pickle, for example, looks it up.
    scope["__name__"] = "velmora";
    py::exec(statusSource, scope);
    m.attr("Status") = scope["Status"];

    // Rethrows the exception to select it by type. One that is not caught here leaves the lambda
    // and goes on to pybind11's other translators, so std::runtime_error and the rest keep their
    // usual mapping.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const Arvok::OutOfMemoryException&) {
            PyErr_SetString(PyExc_MemoryError,
                            "velmora: out of memory: the solve needs more memory than the process may use");
        }
    });

    // The settings' part of the docstrings, from the engine's table; kept
    // for the life of the process, as the docstrings point into it.
    static const std::string solverDoc =
        "Solver(local_search=None, **settings)\n\n"
        "An incremental weighted MaxSAT solver. The SAT solver, its learnt clauses and the\n"
        "cardinality encodings built so far are kept between solves; every answer is exact\n"
        "for the instance as it stands at that solve. Used as a context manager\n"
        "(`with velmora.Solver() as s:`) it releases its engine at the end of the block;\n"
        "the last answer (status, cost, model, value, lower_bound) stays readable.\n\n"
        "local_search: True runs a local search between the phases of every solve (its\n"
        "models, which meet the hard clauses and the solve's assumptions, bound the search\n"
        "from above), False never, None (the default) in the solves whose soft weights are\n"
        "not all the same. TypeError for anything else.\n\n"
        "settings: the engine's settings by keyword (as set_option sets them later), switches as\n"
        "True or False, numbers as ints within their ranges (TypeError for a wrong type or a\n"
        "name that is no setting, ValueError for a value out of range):\n" +
        settingsHelp();
    static const std::string setOptionDoc =
        "set_option($self, /, name, value)\n--\n\n"
        "set_option(name: str, value: int | bool | None) -> None\n\n"
        "Sets one of the engine's settings for every later solve: switches take True or False\n"
        "(and None where it means automatic), numbers an int within their range; threads takes\n"
        "effect at the next solve, which then starts afresh (what earlier solves learnt is lost,\n"
        "the best solution kept stays). ValueError for a name that is no setting or a value out\n"
        "of range, TypeError for a value of the wrong type. The settings:\n" +
        settingsHelp();

    py::class_<Solver>(m, "Solver", solverDoc.c_str())
        .def(py::init(&Solver::create), py::arg("local_search") = py::none(),
             "__init__($self, /, local_search=None, **settings)\n--\n\n"
             "__init__(local_search: bool | None = None, **settings: int | bool | None) -> None\n\n"
             "A new, empty solver; local_search and settings as described for the class.")
        .def_static("from_file", &Solver::fromFile, py::arg("path"), py::arg("local_search") = py::none(),
                    "from_file(path, local_search=None, **settings)\n--\n\n"
                    "from_file(path: str | os.PathLike[str], local_search: bool | None = None,\n"
                    "          **settings: int | bool | None) -> Solver\n\n"
                    "A new Solver holding the instance of a WCNF file (either format, plain or compressed\n"
                    "with gzip, xz or bzip2): its hard clauses, its soft clauses with their weights and\n"
                    "all its variables; it can be changed and solved like any Solver (local_search and\n"
                    "settings as for Solver). Raises ValueError for a missing file, a directory or a file\n"
                    "the reader rejects.")
        .def("set_option", &Solver::setOption, py::arg("name"), py::arg("value"), setOptionDoc.c_str())
        .def("add_hard", &Solver::addHard, py::arg("clause"),
             "add_hard($self, /, clause)\n--\n\n"
             "add_hard(clause: Iterable[int]) -> None\n\n"
             "Adds a hard clause: non-zero ints (v or -v). An empty clause makes the instance\n"
             "unsatisfiable. TypeError for a literal that is not an int; ValueError for 0 or\n"
             "|lit| >= 2**31.")
        .def("add_soft", &Solver::addSoft, py::arg("clause"), py::arg("weight") = 1,
             "add_soft($self, /, clause, weight=1)\n--\n\n"
             "add_soft(clause: Iterable[int], weight: int = 1) -> None\n\n"
             "Adds a soft clause: `weight` (0 <= weight <= 2**64 - 1) is paid when the clause is\n"
             "falsified. Adding the same clause again adds its weight once more. TypeError for a\n"
             "literal or weight that is not an int; ValueError for an invalid literal or weight.")
        .def("set_weight", &Solver::setWeight, py::arg("lit"), py::arg("weight"),
             "set_weight($self, /, lit, weight)\n--\n\n"
             "set_weight(lit: int, weight: int) -> None\n\n"
             "Sets the weight paid when `lit` is true, replacing the one before (0 frees it), as\n"
             "ipamir_add_soft_lit does. A soft unit clause [l] is the soft literal -l: after\n"
             "add_soft([l], w), set_weight(-l, w2) re-weights it. Soft clauses of several literals\n"
             "keep their weight.")
        .def("assume", &Solver::assume, py::arg("lits"),
             "assume($self, /, lits)\n--\n\n"
             "assume(lits: Iterable[int]) -> None\n\n"
             "Assumes the literals true for the next solve only.")
        .def("solve", &Solver::solve, py::arg("assumptions") = py::none(), py::arg("timeout") = py::none(),
             "solve($self, /, assumptions=None, timeout=None)\n--\n\n"
             "solve(assumptions: Iterable[int] | None = None, timeout: float | None = None) -> Status\n\n"
             "Solves the instance as it stands under `assumptions` (and those of assume), which hold\n"
             "for this solve only, and returns the Status: OPTIMUM ('OPTIMUM FOUND'), UNSATISFIABLE,\n"
             "SATISFIABLE (stopped with a solution that is not proven optimal) or UNKNOWN (stopped\n"
             "without one). The search stops after `timeout` seconds, or at Ctrl-C, which raises\n"
             "KeyboardInterrupt after the solver has kept its state (status, cost, model and\n"
             "lower_bound stay readable). A solve of an instance unchanged since the last one never\n"
             "answers with a costlier model than the best found so far. Raises RuntimeError while\n"
             "another thread solves with this solver (nothing of the call takes effect then).")
        .def("close", &Solver::close,
             "close($self, /)\n--\n\n"
             "close() -> None\n\n"
             "Releases the engine (the SAT solver and everything it learnt); the last answer stays\n"
             "readable, any other call raises RuntimeError. Called again, it does nothing.")
        .def("__enter__",
             [](py::object self) {
                 // Takes the Python object, not a Solver&, so that `as s` binds the very object
                 // given to with. A closed solver is refused here and not at its first use in the
                 // block.
                 if (self.cast<Solver&>().closed()) throw std::runtime_error("velmora.Solver is closed");
                 return self;
             })
        .def("__exit__", [](Solver& s, py::args) {
            // Runs on a normal exit and on an exception alike, and does nothing if the block
            // already closed the solver.
            s.close();
            return false;  // an exception of the block goes on
        })
        .def_property_readonly("closed", &Solver::closed, "True once close() released the engine.")
        .def_property_readonly("status", &Solver::getStatus, "Status of the last solve (None before any).")
        .def_property_readonly("cost", &Solver::cost,
                               "Cost of the solution of the last solve (sum of the weights of the falsified\n"
                               "soft clauses), or None without a solution.")
        .def_property_readonly("lower_bound", &Solver::lowerBound,
                               "No solution of the last solve's instance costs less: the cost after\n"
                               "OPTIMUM, what the search proved after a stop (SATISFIABLE, UNKNOWN), None\n"
                               "after UNSATISFIABLE and before any solve.")
        .def_property_readonly("model", &Solver::model,
                               "The solution as a list of v or -v for v = 1 ... the largest variable used\n"
                               "(variables never used are listed as false), or None without a solution.")
        .def("value", &Solver::value, py::arg("lit"),
             "value($self, /, lit)\n--\n\n"
             "value(lit: int) -> bool | None\n\n"
             "True or False: the literal's value in the solution; None without a solution or for a\n"
             "variable not used before that solve.");

    py::class_<FileResult>(m, "FileResult", "The answer of solve_file.")
        .def_readonly("status", &FileResult::status, "Status.OPTIMUM or Status.UNSATISFIABLE.")
        .def_readonly("cost", &FileResult::cost, "The optimal cost, or None when unsatisfiable.")
        .def_readonly("model", &FileResult::model,
                      "v or -v for every variable of the file, or None when unsatisfiable.")
        .def("__repr__", [](const FileResult& r) {
            // Reads the member's value, so the status prints as 'OPTIMUM FOUND' and not as the
            // Enum's longer repr; without a solution the cost prints as None. The model is not
            // shown.
            return "FileResult(status=" + reprOf(r.status.attr("value")) + ", cost=" + std::string(py::str(r.cost)) + ")";
        });

    m.def("solve_file", &solveFileFromPython, py::arg("path"), py::arg("threads") = 0,
          py::arg("local_search") = py::none(),
          "solve_file(path, threads=0, local_search=None)\n--\n\n"
          "solve_file(path: str | os.PathLike[str], threads: int = 0, local_search: bool | None = None)\n"
          "    -> FileResult\n\n"
          "Solves a WCNF file (either format, plain or compressed) with the weighted search and `threads`\n"
          "minimisation threads (at most 256), as the velmora program does; returns a FileResult.\n"
          "local_search: True gives a local search turns between the search's phases, False none,\n"
          "None (the default) turns when the soft weights are not all the same.\n"
          "Raises ValueError for a missing file, a directory, a file the reader rejects or threads\n"
          "out of range, TypeError for arguments of the wrong type, MemoryError when the process\n"
          "runs out of memory. The search runs to its end (no timeout).");

    m.attr("__version__") = VELMORA_VERSION;
}
