// The Python module velmora: a thin layer over IncrementalMaxSat (the
// library behind velmora/ipamir.h) with WCNF's meaning of a soft clause, and
// solve_file over the reader and the same weighted search.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ipamir/incremental_maxsat.h"
#include "python/file_solve.h"

namespace py = pybind11;

namespace {

const char* statusName(SolveStatus status) {
    switch (status) {
        case SolveStatus::Optimum: return "OPTIMUM FOUND";
        case SolveStatus::Unsatisfiable: return "UNSATISFIABLE";
        case SolveStatus::Satisfiable: return "SATISFIABLE";
        default: return "UNKNOWN";
    }
}

// A literal: a Python int (not a bool) with 0 < |lit| <= 2**31 - 1.
int32_t toLiteral(py::handle item) {
    if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr()))
        throw py::value_error("a literal must be an int, got " + std::string(py::str(py::repr(item))));
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
    if (overflow != 0 || value == 0 || value > INT32_MAX || value < -static_cast<long long>(INT32_MAX))
        throw py::value_error("a literal must be a non-zero int with |lit| <= 2**31 - 1, got " +
                              std::string(py::str(item)));
    return static_cast<int32_t>(value);
}

std::vector<int32_t> toClause(py::handle clause, const char* what) {
    if (PyLong_Check(clause.ptr()) || PyUnicode_Check(clause.ptr()) || !py::isinstance<py::iterable>(clause))
        throw py::value_error(std::string(what) + " must be a list of non-zero ints, got " +
                              std::string(py::str(py::repr(clause))));
    std::vector<int32_t> lits;
    for (py::handle item : clause) lits.push_back(toLiteral(item));
    return lits;
}

uint64_t toWeight(py::handle weight) {
    if (!PyLong_Check(weight.ptr()) || PyBool_Check(weight.ptr()))
        throw py::value_error("a weight must be an int, got " + std::string(py::str(py::repr(weight))));
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(weight.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && small < 0))
        throw py::value_error("a weight must not be negative, got " + std::string(py::str(weight)));
    unsigned long long value = PyLong_AsUnsignedLongLong(weight.ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error("a weight must be below 2**64, got " + std::string(py::str(weight)));
    }
    return value;
}

py::int_ costToInt(Cost cost) {
    std::string digits = costToString(cost);
    return py::reinterpret_steal<py::int_>(PyLong_FromString(digits.c_str(), nullptr, 10));
}

class Solver {
public:
    void addHard(py::handle clause) {
        checkIdle();
        solver.addClause(toClause(clause, "a clause"));
    }

    void addSoft(py::handle clause, py::handle weight) {
        checkIdle();
        std::vector<int32_t> lits = toClause(clause, "a clause");
        uint64_t w = toWeight(weight);
        solver.addSoftClause(lits, w);
    }

    void assume(py::handle lits) {
        checkIdle();
        for (int32_t lit : toClause(lits, "the assumptions")) solver.assume(lit);
    }

    std::string solve(std::optional<double> timeout) {
        if (timeout && (std::isnan(*timeout) || *timeout < 0))
            throw py::value_error("timeout must be a non-negative number of seconds");
        useDeadline = timeout.has_value();
        if (useDeadline) {
            double seconds = std::min(*timeout, 1e9);
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
        }
        checkIdle();
        interrupted = false;
        solver.setTerminate(this, &Solver::terminate);
        SolveStatus result;
        busy = true;
        try {
            py::gil_scoped_release release;
            result = solver.solve();
        } catch (...) {
            busy = false;
            throw;
        }
        busy = false;
        solver.setTerminate(nullptr, nullptr);
        status = statusName(result);
        solvedMaxVar = solver.maxVariable();
        // Ctrl-C: the KeyboardInterrupt raised by the signal check goes on,
        // with the solver's state (status, best model) kept for the caller.
        if (interrupted) throw py::error_already_set();
        return *status;
    }

    std::optional<std::string> getStatus() const { return status; }

    py::object cost() const {
        checkIdle();
        if (!solver.hasSolution()) return py::none();
        return costToInt(solver.cost());
    }

    py::object model() const {
        checkIdle();
        if (!solver.hasSolution()) return py::none();
        py::list values;
        for (int32_t v = 1; v <= solvedMaxVar; v++) values.append(solver.value(v) > 0 ? v : -v);
        return values;
    }

    py::object value(py::handle lit) const {
        checkIdle();
        int32_t l = toLiteral(lit);
        int32_t v = solver.value(l);
        if (v == 0) return py::none();
        return py::bool_((v > 0) == (l > 0));
    }

private:
    IncrementalMaxSat solver;
    // Set while solve runs without the GIL: other threads must keep off.
    bool busy = false;
    std::optional<std::string> status;
    int32_t solvedMaxVar = 0;
    bool useDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    bool interrupted = false;

    void checkIdle() const {
        if (busy) throw std::runtime_error("velmora.Solver is solving in another thread");
    }

    // Polled from the search (the GIL is released there): the deadline, then
    // Python's pending signals (Ctrl-C).
    static int terminate(void* self) {
        auto* s = static_cast<Solver*>(self);
        if (s->useDeadline && std::chrono::steady_clock::now() >= s->deadline) return 1;
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) {
            s->interrupted = true;
            return 1;
        }
        return 0;
    }
};

class FileResult {
public:
    std::string status;
    py::object cost = py::none();
    py::object model = py::none();
};

FileResult solveFileFromPython(py::object path, py::handle threads) {
    py::object fspath = py::module_::import("os").attr("fspath");
    std::string file = py::str(fspath(path));
    if (!PyLong_Check(threads.ptr()) || PyBool_Check(threads.ptr()))
        throw py::value_error("threads must be an int");
    long long n = threads.cast<long long>();
    if (n < 0 || n > 1024) throw py::value_error("threads must be between 0 and 1024");
    if (!py::module_::import("os.path").attr("isfile")(file).cast<bool>())
        throw py::value_error("no such file: " + file);
    FileSolution solution;
    try {
        py::gil_scoped_release release;
        solution = solveFile(file, static_cast<unsigned>(n));
    } catch (const RejectedInstance& e) {
        throw py::value_error(e.what());
    }
    FileResult result;
    result.status = solution.optimum ? "OPTIMUM FOUND" : "UNSATISFIABLE";
    if (solution.optimum) {
        result.cost = costToInt(static_cast<Cost>(solution.cost));
        py::list values;
        for (int32_t lit : solution.model) values.append(lit);
        result.model = values;
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(velmora, m) {
    m.doc() =
        "Velmora, a core-guided MaxSAT solver.\n\n"
        "Solver builds a weighted instance incrementally (hard clauses, soft clauses whose weight is\n"
        "paid when they are falsified, assumptions for one solve) and solves it as often as wanted;\n"
        "solve_file solves one WCNF file.";

    py::class_<Solver>(m, "Solver",
                       "An incremental weighted MaxSAT solver. The SAT solver, its learnt clauses and the\n"
                       "cardinality encodings built so far are kept between solves; every answer is exact\n"
                       "for the instance as it stands at that solve.")
        .def(py::init<>())
        .def("add_hard", &Solver::addHard, py::arg("clause"),
             "Adds a hard clause: a list of non-zero ints (v or -v). An empty clause makes the\n"
             "instance unsatisfiable. Raises ValueError for an invalid literal.")
        .def("add_soft", &Solver::addSoft, py::arg("clause"), py::arg("weight") = 1,
             "Adds a soft clause: `weight` (an int, 0 <= weight < 2**64) is paid when the clause is\n"
             "falsified. Adding the same clause again adds its weight once more. Raises ValueError\n"
             "for an invalid literal or weight.")
        .def("assume", &Solver::assume, py::arg("lits"),
             "Assumes the literals true for the next solve only.")
        .def("solve", &Solver::solve, py::arg("timeout") = py::none(),
             "Solves and returns the status: 'OPTIMUM FOUND', 'UNSATISFIABLE', 'SATISFIABLE' (stopped\n"
             "with a solution that is not proven optimal) or 'UNKNOWN' (stopped without one). The\n"
             "search stops after `timeout` seconds, or at Ctrl-C, which raises KeyboardInterrupt after\n"
             "the solver has kept its state (status, cost and model stay readable).")
        .def_property_readonly("status", &Solver::getStatus, "Status of the last solve (None before any).")
        .def_property_readonly("cost", &Solver::cost,
                               "Cost of the solution of the last solve (sum of the weights of the falsified\n"
                               "soft clauses), or None without a solution.")
        .def_property_readonly("model", &Solver::model,
                               "The solution as a list of v or -v for v = 1 ... the largest variable used\n"
                               "(variables never used are listed as false), or None without a solution.")
        .def("value", &Solver::value, py::arg("lit"),
             "True or False: the literal's value in the solution; None without a solution or for a\n"
             "variable not used before that solve.");

    py::class_<FileResult>(m, "FileResult", "The answer of solve_file.")
        .def_readonly("status", &FileResult::status, "'OPTIMUM FOUND' or 'UNSATISFIABLE'.")
        .def_readonly("cost", &FileResult::cost, "The optimal cost, or None when unsatisfiable.")
        .def_readonly("model", &FileResult::model,
                      "v or -v for every variable of the file, or None when unsatisfiable.")
        .def("__repr__", [](const FileResult& r) {
            return "FileResult(status=" + std::string(py::str(py::repr(py::str(r.status)))) +
                   ", cost=" + std::string(py::str(r.cost)) + ")";
        });

    m.def("solve_file", &solveFileFromPython, py::arg("path"), py::arg("threads") = 0,
          "Solves a WCNF file (either format, plain or compressed) with the weighted search and `threads`\n"
          "minimisation threads, as the velmora program does; returns a FileResult. Raises ValueError\n"
          "for a missing file or one the reader rejects. The search runs to its end (no timeout).");

    m.attr("__version__") = VELMORA_VERSION;
}
