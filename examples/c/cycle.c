/* The instance of examples/example.wcnf through the C interface, then a few
 * incremental steps on it.
 *
 * Six variables on a cycle; hard clauses forbid two true neighbours (and 1
 * with 4) and ask for a true variable among 1, 3, 5 and among 2, 4, 6. The
 * soft clauses of weight 1 ask for every variable to be true, and for 3 and 6
 * not to be both true. In this interface the cost of a soft literal is paid
 * when the literal is TRUE, so the soft clause (x) of weight 1 becomes the
 * soft literal -x, and the soft clause (-3 or -6) the hard clause
 * (-3 or -6 or b) plus the soft literal b, with the fresh variable b = 7.
 *
 * Build (after cmake --install into PREFIX, with PKG_CONFIG_PATH=PREFIX/lib/pkgconfig):
 *   cc cycle.c $(pkg-config --cflags --libs velmora) -o cycle
 * or statically:
 *   cc -static cycle.c $(pkg-config --static --cflags --libs velmora) -o cycle
 */
#include <stdio.h>

#include "velmora/ipamir.h"

static void add_clause(void* solver, const int* lits) {
    for (; *lits != 0; lits++) ipamir_add_hard(solver, *lits);
    ipamir_add_hard(solver, 0);
}

static const char* status_name(int status) {
    switch (status) {
        case 30: return "OPTIMUM FOUND";
        case 20: return "UNSATISFIABLE";
        case 10: return "SATISFIABLE";
        case 0: return "UNKNOWN";
        default: return "ERROR";
    }
}

/* Solves and prints the status, the cost and the true variables among 1..6. */
static int solve_and_print(void* solver, const char* step) {
    int status = ipamir_solve(solver);
    printf("%s: %s", step, status_name(status));
    if (status == 30 || status == 10) {
        printf(", cost %llu, true:", (unsigned long long)ipamir_val_obj(solver));
        for (int v = 1; v <= 6; v++)
            if (ipamir_val_lit(solver, v) > 0) printf(" %d", v);
    }
    printf("\n");
    return status;
}

int main(void) {
    static const int hard[][5] = {
        {-1, -2, 0}, {-2, -3, 0}, {-3, -4, 0}, {-4, -5, 0}, {-5, -6, 0},
        {-6, -1, 0}, {-1, -4, 0}, {1, 3, 5, 0}, {2, 4, 6, 0}, {-3, -6, 7, 0},
    };
    void* solver = ipamir_init();
    if (solver == NULL) return 1;
    printf("%s\n", ipamir_signature() != NULL ? "signature ok" : "no signature");
    for (unsigned i = 0; i < sizeof hard / sizeof hard[0]; i++) add_clause(solver, hard[i]);
    for (int v = 1; v <= 6; v++) ipamir_add_soft_lit(solver, -v, 1);
    ipamir_add_soft_lit(solver, 7, 1);

    if (solve_and_print(solver, "instance") != 30) return 1;

    /* Assumptions hold for one solve. */
    ipamir_assume(solver, 3);
    solve_and_print(solver, "assume 3");
    ipamir_assume(solver, 1);
    solve_and_print(solver, "assume 1");
    solve_and_print(solver, "no assumption");

    /* Re-weighting: variable 2 false now costs 5. */
    ipamir_add_soft_lit(solver, -2, 5);
    solve_and_print(solver, "weight 5 on 2");

    /* A new hard clause. */
    static const int not2[] = {-2, 0};
    add_clause(solver, not2);
    solve_and_print(solver, "hard -2");

    ipamir_release(solver);
    return 0;
}
