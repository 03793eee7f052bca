/* velmora/ipamir.h - Velmora's incremental MaxSAT interface for C and C++.
 *
 * The calls follow the common incremental MaxSAT interface (IPAMIR): a
 * program creates a solver, adds hard clauses literal by literal, declares
 * weighted soft literals, optionally assumes literals for the next solve, and
 * solves as often as it likes, changing the instance between solves.
 *
 * Literals are non-zero int32_t values: variable v (1 <= v <= INT32_MAX) is v
 * when true and -v when false. Variables need no declaration; a variable is
 * "mentioned" once a literal on it was passed to ipamir_add_hard,
 * ipamir_add_soft_lit or ipamir_assume.
 *
 * The cost of an assignment is the sum of the weights of the soft literals it
 * makes TRUE. ipamir_solve looks for an assignment that satisfies every hard
 * clause and every assumption and has the least cost. A soft clause C of
 * weight w is expressed as the hard clause (C or b) plus the soft literal b
 * with a fresh variable b.
 *
 * What a solver keeps between solves: one SAT solver holding every hard
 * clause, every clause it learnt in earlier solves and the defining clauses of
 * the cardinality constraints (totalizers) that earlier solves built. None of
 * these depends on weights or assumptions, so all of them stay valid when
 * weights change, soft literals are added or freed and hard clauses are
 * added. The core-guided search also keeps its reformulation of the
 * objective (the cores found, their totalizers and the lower bound) for the
 * next solve as long as no weight was lowered or freed since; new soft
 * literals and raised weights join it, and cores that needed assumptions are
 * never kept. Every answer is exact for the instance as it stands at that
 * solve.
 *
 * Interface revision: the IPAMIR of the incremental track of the MaxSAT
 * Evaluations since 2022, the ten calls below (ipamir_signature through
 * ipamir_set_terminate) with these names and types. VELMORA_IPAMIR_REVISION
 * names it for the preprocessor; it changes when calls are added or changed.
 * Calls named ipamir_velmora_* are extensions of this library, declared last.
 *
 * Misuse never leads to undefined behaviour; each case has the result stated
 * at the call:
 *   - a NULL solver handle: the call does nothing; ipamir_solve returns 40,
 *     ipamir_val_obj UINT64_MAX, ipamir_val_lit 0;
 *   - an invalid literal (0 where a literal is needed, or INT32_MIN, whose
 *     negation does not exist): the call changes nothing and the next
 *     ipamir_solve returns 40 once (reporting the rejected call), after which
 *     solving works on the instance as it stands;
 *   - a hard clause left open (literals added but no closing 0) at
 *     ipamir_solve: 40, and nothing changes (the clause stays open);
 *   - values asked for while no solution is known (before any solve, or
 *     after a solve that returned 0, 20 or 40): ipamir_val_obj returns
 *     UINT64_MAX and ipamir_val_lit returns 0.
 * A handle must not be used after ipamir_release, and one solver must not be
 * called from two threads at the same time; different solvers are
 * independent and may run in different threads.
 */
#ifndef VELMORA_IPAMIR_H
#define VELMORA_IPAMIR_H

#include <stdint.h>

/* The IPAMIR revision these calls implement: that of the MaxSAT Evaluation 2022. */
#define VELMORA_IPAMIR_REVISION 2022

#if defined(_WIN32)
#define VELMORA_API
#else
#define VELMORA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Name and version of the solver, e.g. "velmora 0.1.0 (core-guided, ...)". */
VELMORA_API const char* ipamir_signature(void);

/* A new, empty solver (no clauses, no soft literals, no assumptions, no
 * terminate callback). NULL only when memory is exhausted. */
VELMORA_API void* ipamir_init(void);

/* Releases the solver and all its memory. NULL is accepted and ignored. */
VELMORA_API void ipamir_release(void* solver);

/* Adds a literal to the hard clause being built, or ends it with 0: the
 * clause is then added for good (hard clauses are never removed). A 0 with no
 * literal before it adds the empty clause, which makes every later solve
 * return 20. INT32_MIN is rejected (see misuse above); the clause being built
 * keeps its other literals. */
VELMORA_API void ipamir_add_hard(void* solver, int32_t lit_or_zero);

/* Declares lit a soft literal of weight `weight`: the weight is paid when
 * lit is true. Declaring the same literal again sets its new weight; weight 0
 * makes it free (as if never declared soft). lit and -lit are two different
 * soft literals, so declaring both means one of the two weights is always
 * paid. 0 and INT32_MIN are rejected (see misuse above). */
VELMORA_API void ipamir_add_soft_lit(void* solver, int32_t lit, uint64_t weight);

/* Assumes lit for the next ipamir_solve only: the solve then looks only at
 * assignments where lit is true. The assumptions are used and forgotten by
 * the next ipamir_solve that returns 0, 10, 20 or 30; a solve that returns 40
 * keeps them. 0 and INT32_MIN are rejected (see misuse above). */
VELMORA_API void ipamir_assume(void* solver, int32_t lit);

/* Solves the instance as it stands under the current assumptions:
 *   30  an optimal solution was found;
 *   20  no assignment satisfies the hard clauses and the assumptions;
 *   10  stopped by the terminate callback; a solution (not proven optimal)
 *       is known and can be read;
 *    0  stopped by the terminate callback before any solution was found;
 *   40  error: NULL handle, an open hard clause, or an invalid literal
 *       passed since the previous solve (see misuse above).
 * The solution read by ipamir_val_obj and ipamir_val_lit is the one of the
 * latest solve that returned 10 or 30; a solve that returns 0, 20 or 40
 * discards it. While no hard clause, soft literal, weight or variable is
 * added or changed, the cheapest solution found so far is kept: a solve
 * whose assumptions it meets answers 10 or 30 with a solution at most as
 * costly, however early it is stopped. */
VELMORA_API int ipamir_solve(void* solver);

/* The cost of the solution: the sum of the weights, as they were at that
 * solve, of the soft literals true in it. Costs are computed exactly (in 128
 * bits); a cost above UINT64_MAX is returned as UINT64_MAX (ipamir_solve
 * still returns 30 and the model is still optimal). UINT64_MAX also when no
 * solution is known. */
VELMORA_API uint64_t ipamir_val_obj(void* solver);

/* The value of lit's variable in the solution: lit when lit is true, -lit
 * when it is false. 0 when no solution is known, when lit is 0 or INT32_MIN,
 * and when the variable was not mentioned before the solve that found the
 * solution. */
VELMORA_API int32_t ipamir_val_lit(void* solver, int32_t lit);

/* Sets a callback that ipamir_solve polls while it searches (often: at least
 * once every few hundred conflicts or decisions of the SAT solver and
 * between its calls); when it returns non-zero the solve stops as soon as
 * possible and returns 10 or 0. `state` is passed to it unchanged. A NULL
 * callback removes it. The callback is kept for later solves until replaced. */
VELMORA_API void ipamir_set_terminate(void* solver, void* state, int (*terminate)(void* state));

/* Extension (Velmora's own, not part of IPAMIR): whether each solve runs a
 * local search between the phases of its core-guided search, whose models,
 * when cheaper, become the solve's best solution so far (an upper bound that
 * lets the search fix literals and stop earlier). Each model it finds
 * satisfies every hard clause and every assumption of that solve; answers
 * stay exact. mode 1: on; 0: off; -1 (the default, also taken for any other
 * value): on for a solve whose soft literals do not all have the same
 * weight. The setting is kept for later solves. A NULL handle: nothing. */
VELMORA_API void ipamir_velmora_set_local_search(void* solver, int mode);

/* Extension (Velmora's own, not part of IPAMIR): sets one of the engine's
 * settings by name to `value`, for every later solve of this solver. The
 * settings, with their ranges and defaults (the velmora program's -p,
 * --timeout_fast and --coef_minimize are the first three):
 *   threads             0..256, 0: minimisation threads that shrink the
 *                       cores beside the search; takes effect at the next
 *                       solve, which moves the instance to a fresh engine
 *                       (what earlier solves learnt is lost, the kept
 *                       solution stays)
 *   timeout_fast        0..2^32-1, 60: seconds for the fast pass over a core
 *   coef_minimize       0..2^32-1, 2: time for shrinking a core, as a multiple
 *                       of the SAT call that found it
 *   minimize_conflicts  0..2^31-1, 1000: conflicts of one test while shrinking
 *   minimize_floor_us   0..2^63-1, 100000: least microseconds for shrinking a core
 *   minimize_cap_us     0..2^63-1, 60000000: most microseconds for it
 *   exhaust_conflicts   0..2^31-1, 1000: conflicts of one exhaustion test of a
 *                       new bound literal (0: no exhaustion)
 *   linear_conflicts    0..2^31-1, 20000: conflicts of a first linear-phase call
 *   core_conflicts      0..2^31-1, 300: conflicts of a core-phase call
 *                       (doubled each time a call runs out)
 *   linear_max_clauses  0..2^63-1, 200000: most clauses of a linear phase's sum
 *   local_search        -1..1, -1: as ipamir_velmora_set_local_search
 *   branch_and_bound    -1..1, -1: each solve of an instance whose soft
 *                       weights differ, with 32 variables or more and small
 *                       or dense enough, runs an exact branch and bound
 *                       instead of the core-guided search (1 always, 0 never)
 *   stats               0..1, 0: each solve ends by writing the search's
 *                       statistics as "c stats" lines to standard error
 *   trace_weighted      0..1, 0: the search writes a trace of its work to
 *                       standard error
 * (VELMORA_STATS and VELMORA_TRACE_WEIGHTED in the environment turn the last
 * two on for a new solver.) The budgets change how long a solve takes, never
 * its answer. Returns VELMORA_OPTION_SET (0) when the setting was made,
 * VELMORA_OPTION_UNKNOWN when `name` is NULL or names no setting of this
 * library, VELMORA_OPTION_OUT_OF_RANGE when `value` lies outside the
 * setting's range, VELMORA_OPTION_NO_SOLVER for a NULL handle; nothing
 * changes in these three cases. */
#define VELMORA_OPTION_SET 0
#define VELMORA_OPTION_UNKNOWN 1
#define VELMORA_OPTION_OUT_OF_RANGE 2
#define VELMORA_OPTION_NO_SOLVER 3
VELMORA_API int ipamir_velmora_set_option(void* solver, const char* name, long long value);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_IPAMIR_H */
