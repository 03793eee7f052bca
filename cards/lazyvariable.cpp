#include "cards/lazyvariable.h"

#include <cstdlib>
#include <utility>

// The graphs of the encodings can be deep (a chain of merges over a long
// input list), so creation, the use counting and destruction walk them with
// explicit stacks instead of recursion.

namespace {

// Members whose destruction is deferred while a variable is being destroyed,
// so that freeing a long chain does not recurse through it.
thread_local std::vector<LazyVariable::Ptr> releasing;
thread_local bool draining = false;

}  // namespace

LazyVariable::~LazyVariable() {
    if (implicants.empty()) return;
    for (auto& conj : implicants)
        for (auto& m : conj)
            if (m) releasing.push_back(std::move(m));
    if (draining) return;  // the outermost destructor frees what was deferred
    draining = true;
    while (!releasing.empty()) {
        Ptr p = std::move(releasing.back());
        releasing.pop_back();
        p.reset();  // a nested destructor only defers its members
    }
    draining = false;
}

LazyVariable::Ptr LazyVariable::fixed(int literal) {
    Ptr v = std::make_shared<LazyVariable>(nullptr);
    v->fix(literal);
    return v;
}

void LazyVariable::fix(int lit) {
    if (!resolved) resolved = true;
    literal = lit;
}

namespace {

// One variable being created: the position reached in its conjunctions and
// where its clause under construction starts in the shared literal stack.
struct Frame {
    Frame(LazyVariable* v, size_t start) : var(v), clauseStart(start) {}
    LazyVariable* var;
    size_t conj = 0;
    size_t member = 0;
    size_t clauseStart;
};

bool isAlias(const LazyVariable& v) {
    return v.implicants.size() == 1 && v.implicants[0].size() == 1;
}

}  // namespace

int LazyVariable::get() {
    if (resolved) return literal;

    std::vector<Frame> stack;
    std::vector<int> literals;  // the clauses under construction, one per frame
    std::vector<int> clause;
    auto enter = [&](LazyVariable* v) {
        if (!isAlias(*v)) {
            // Take the number before anything below is created.
            v->literal = v->solver->newVar(false);
            v->resolved = true;
        }
        stack.emplace_back(v, literals.size());
    };
    enter(this);

    while (!stack.empty()) {
        Frame& f = stack.back();
        LazyVariable* v = f.var;
        if (!v->resolved) {
            // An alias: resolve as its single member.
            LazyVariable* m = v->implicants[0][0].get();
            if (!m->resolved) {
                enter(m);
                continue;
            }
            v->fix(m->literal);
            stack.pop_back();
            continue;
        }
        LazyVariable* pending = nullptr;
        while (f.conj < v->implicants.size()) {
            const Conjunction& conj = v->implicants[f.conj];
            while (f.member < conj.size()) {
                LazyVariable* m = conj[f.member].get();
                if (!m->resolved) {
                    pending = m;
                    break;
                }
                literals.push_back(-m->literal);
                f.member++;
            }
            if (pending) break;
            clause.assign(literals.begin() + f.clauseStart, literals.end());
            clause.push_back(v->literal);
            v->solver->addClause(clause);
            literals.resize(f.clauseStart);
            f.member = 0;
            f.conj++;
        }
        if (pending) {
            enter(pending);  // invalidates f
            continue;
        }
        stack.pop_back();
    }
    return literal;
}
void LazyVariable::use(VirtualSAT* s) { adjustUse(s, +1); }

void LazyVariable::stopUse(VirtualSAT* s) { adjustUse(s, -1); }

void LazyVariable::adjustUse(VirtualSAT* s, int delta) {
    // Pre-order walk over every path (no visited marking).
    std::vector<LazyVariable*> stack{this};
    while (!stack.empty()) {
        LazyVariable* v = stack.back();
        stack.pop_back();
        if (!v->resolved) continue;
        v->useCount += delta;
        if (v->useCount == 0) s->setDecisionVar(static_cast<unsigned>(std::abs(v->literal)), delta > 0);
        for (auto c = v->implicants.rbegin(); c != v->implicants.rend(); ++c)
            for (auto m = c->rbegin(); m != c->rend(); ++m) stack.push_back(m->get());
    }
}
