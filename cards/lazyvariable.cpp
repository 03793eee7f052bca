#include "cards/lazyvariable.h"

#include <cstdlib>
#include <utility>

// The graphs of the encodings can be deep (a chain of merges over a long
// input list), so creation, the use counting and destruction walk them with
// explicit stacks instead of recursion.

LazyVariable::~LazyVariable() {
    // Take over the members that only this variable still owns, so that
    // their destruction does not recurse through the whole graph.
    std::vector<Ptr> pending;
    for (auto& conj : implicants)
        for (auto& m : conj)
            if (m) pending.push_back(std::move(m));
    implicants.clear();
    while (!pending.empty()) {
        Ptr p = std::move(pending.back());
        pending.pop_back();
        if (p.use_count() == 1) {
            for (auto& conj : p->implicants)
                for (auto& m : conj)
                    if (m) pending.push_back(std::move(m));
            p->implicants.clear();
        }
        // p is released here with no members left to free recursively.
    }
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
// the clause under construction.
struct Frame {
    explicit Frame(LazyVariable* v) : var(v) {}
    LazyVariable* var;
    size_t conj = 0;
    size_t member = 0;
    std::vector<int> clause;
};

bool isAlias(const LazyVariable& v) {
    return v.implicants.size() == 1 && v.implicants[0].size() == 1;
}

}  // namespace

int LazyVariable::get() {
    if (resolved) return literal;

    std::vector<Frame> stack;
    auto enter = [&stack](LazyVariable* v) {
        if (!isAlias(*v)) {
            // Take the number before anything below is created.
            v->literal = v->solver->newVar(false);
            v->resolved = true;
        }
        stack.emplace_back(v);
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
        bool descended = false;
        while (f.conj < v->implicants.size()) {
            const Conjunction& conj = v->implicants[f.conj];
            while (f.member < conj.size()) {
                LazyVariable* m = conj[f.member].get();
                if (!m->resolved) {
                    descended = true;
                    break;
                }
                f.clause.push_back(-m->literal);
                f.member++;
            }
            if (descended) break;
            f.clause.push_back(v->literal);
            v->solver->addClause(f.clause);
            f.clause.clear();
            f.member = 0;
            f.conj++;
        }
        if (descended) {
            // f may be invalidated by the push: fetch the member first.
            LazyVariable* m = v->implicants[f.conj][f.member].get();
            enter(m);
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
