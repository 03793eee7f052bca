// LazyVariable: a solver variable defined only by the conjunctions that force
// it true, and created in the solver on first use.
//
// An encoding builds its whole network out of lazy variables without touching
// the solver. get() creates the variable, then walks the conjunctions and
// creates exactly the variables and clauses this literal depends on. Each
// conjunction {m1, ..., mn} becomes the clause [-m1, ..., -mn, v].
//
// Lazy variables are held by std::shared_ptr; a variable owns the members of
// its conjunctions, so a network is an acyclic graph freed by shared ownership.
#pragma once

#include <memory>
#include <vector>

#include "cards/virtualsat.h"

class LazyVariable {
public:
    using Ptr = std::shared_ptr<LazyVariable>;
    using Conjunction = std::vector<Ptr>;

    // Where get() creates the variable and its clauses; null for a variable
    // fixed to a literal at creation.
    VirtualSAT* solver = nullptr;
    // The solver literal, meaningful once resolved.
    int literal = 0;
    bool resolved = false;
    // If every member of one conjunction is true, this variable must be true.
    std::vector<Conjunction> implicants;
    // Counter of use() / stopUse().
    int useCount = 0;

    // An unresolved variable on the solver.
    explicit LazyVariable(VirtualSAT* solver) : solver(solver) {}
    ~LazyVariable();

    LazyVariable(const LazyVariable&) = delete;
    LazyVariable& operator=(const LazyVariable&) = delete;

    // A new unresolved variable on the solver.
    static Ptr create(VirtualSAT* solver) { return std::make_shared<LazyVariable>(solver); }
    // A new variable fixed to an existing literal (the inputs of an encoding).
    static Ptr fixed(int literal);

    // Marks the variable resolved with the literal.
    void fix(int literal);

    // Appends a conjunction forcing this variable true.
    void addImplicant(Conjunction conjunction) { implicants.push_back(std::move(conjunction)); }
    void addImplicant(const Ptr& a) { implicants.push_back({a}); }
    void addImplicant(const Ptr& a, const Ptr& b) { implicants.push_back({a, b}); }

    // The literal, creating it and its defining clauses on first use. A
    // variable whose only conjunction has a single member becomes an alias of
    // that member (no variable, no clause). Variables are numbered top-down:
    // this variable's number is taken before those it depends on, while the
    // clauses of the deeper variables reach the solver first.
    int get();

    // Adjust useCount over the resolved part of the graph below this
    // variable, once per path, switching the solver's decision flag of a
    // variable whose count reaches 0 (on for use, off for stopUse).
    void use(VirtualSAT* solver);
    void stopUse(VirtualSAT* solver);

private:
    void adjustUse(VirtualSAT* solver, int delta);
};
