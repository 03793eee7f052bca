// The C interface: each call forwards to the IncrementalMaxSat behind the
// handle. No exception leaves a call: memory exhaustion is answered with NULL
// by ipamir_init and with 40 by ipamir_solve; an adding call that runs out of
// memory counts as a rejected call (the next solve answers 40).
#include "velmora/ipamir.h"

#include <new>

#include "ipamir/incremental_maxsat.h"

namespace {
IncrementalMaxSat* solverOf(void* handle) { return static_cast<IncrementalMaxSat*>(handle); }

// Runs an adding call on the solver behind `handle` (nothing for NULL); a
// call that throws (memory exhausted) counts as rejected.
template <class Call>
void addingCall(void* handle, Call call) {
    if (handle == nullptr) return;
    IncrementalMaxSat* solver = solverOf(handle);
    try {
        call(*solver);
    } catch (...) {
        solver->rejectCall();
    }
}
}  // namespace

extern "C" {

const char* ipamir_signature(void) { return "velmora " VELMORA_VERSION " (core-guided OLL, incremental)"; }

void* ipamir_init(void) {
    try {
        return new IncrementalMaxSat();
    } catch (...) {
        return nullptr;
    }
}

void ipamir_release(void* solver) { delete solverOf(solver); }

void ipamir_add_hard(void* solver, int32_t lit_or_zero) {
    addingCall(solver, [&](IncrementalMaxSat& s) { s.addHard(lit_or_zero); });
}

void ipamir_add_soft_lit(void* solver, int32_t lit, uint64_t weight) {
    addingCall(solver, [&](IncrementalMaxSat& s) { s.addSoftLit(lit, weight); });
}

void ipamir_assume(void* solver, int32_t lit) {
    addingCall(solver, [&](IncrementalMaxSat& s) { s.assume(lit); });
}

int ipamir_solve(void* solver) {
    if (solver == nullptr) return 40;
    try {
        return static_cast<int>(solverOf(solver)->solve());
    } catch (...) {
        return 40;
    }
}

uint64_t ipamir_val_obj(void* solver) {
    if (solver == nullptr || !solverOf(solver)->hasSolution()) return UINT64_MAX;
    return saturatedCost(solverOf(solver)->cost());
}

int32_t ipamir_val_lit(void* solver, int32_t lit) {
    if (solver == nullptr) return 0;
    return solverOf(solver)->value(lit);
}

void ipamir_set_terminate(void* solver, void* state, int (*terminate)(void* state)) {
    if (solver != nullptr) solverOf(solver)->setTerminate(state, terminate);
}

void ipamir_velmora_set_local_search(void* solver, int mode) {
    if (solver != nullptr) solverOf(solver)->setLocalSearch(mode);
}

int ipamir_velmora_set_option(void* solver, const char* name, long long value) {
    if (solver == nullptr) return VELMORA_OPTION_NO_SOLVER;
    static_assert(static_cast<int>(OptionResult::Set) == VELMORA_OPTION_SET &&
                      static_cast<int>(OptionResult::Unknown) == VELMORA_OPTION_UNKNOWN &&
                      static_cast<int>(OptionResult::OutOfRange) == VELMORA_OPTION_OUT_OF_RANGE,
                  "the header's codes are those of IncrementalMaxSat::setOption");
    static_assert(sizeof(long long) == sizeof(int64_t), "a setting's value is a long long");
    return static_cast<int>(solverOf(solver)->setOption(name, static_cast<int64_t>(value)));
}

}  // extern "C"
