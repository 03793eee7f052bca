// Card_Lazy_OE: a cardinality constraint built as a 4-way odd-even selection
// network over lazy variables.
//
// The inputs are split into four parts, the largest values of each part are
// selected recursively, and the four sorted parts are merged by a 4-way
// odd-even merge whose last stage combines the odd and even halves with
// 2-comparators. Every comparator is encoded upward only: its outputs are lazy
// variables forced true by their inputs, and nothing reaches the solver until
// atMost(k) resolves one output.
//
// A sorted sequence s0, s1, ... here means: s[i] is forced true whenever at
// least i+1 of the inputs below it are true.
#pragma once

#include <memory>
#include <vector>

#include "cards/lazyvariable.h"
#include "cards/virtualcard.h"
#include "kortu/view.h"

class Card_Lazy_OE : public VirtualCard {
public:
    using Var = std::shared_ptr<LazyVariable>;
    using Vars = std::vector<Var>;
    using VarView = Kortu::View<Var>;

    // outputs[k] is the lazy variable whose negation bounds the inputs to k.
    Vars outputs;
    // The input literals of the constraint, in the order given.
    std::vector<int> clause;

    // Selects the top min(k+1, |lits|) inputs into outputs, without any
    // solver call. atMost(j) for a larger j below |lits| extends the outputs
    // with a wider network over the same inputs.
    Card_Lazy_OE(VirtualSAT* solver, const std::vector<int>& lits, unsigned k);
    ~Card_Lazy_OE() override = default;

    // The negation of output k (created on demand); 0 when k is at least the
    // number of inputs.
    int atMost(unsigned k) override;
    // A copy of the input literals.
    virtual std::vector<int> getClause();

    // Network builders. Each returns new lazy variables and adds conjunctions
    // only to variables it creates itself.

    // 2-comparator: [maximum, minimum].
    Vars sort2(const Var& a, const Var& b);
    // Maximum of two or three (the minimum side dropped).
    Var top(const Var& a, const Var& b);
    Var top(const Var& a, const Var& b, const Var& c);
    // A variable forced true by any element of the list.
    Var orVariable(const Vars& v);
    // The top k of up to four elements (empty for k = 0).
    Vars select(Vars v, int k);
    // k selected outputs followed by the left-over elements of its parts.
    Vars oe_4sel(const Vars& v, unsigned k);
    // 4-way merge of sorted views, A the longest, B, C, D not longer.
    Vars oe_4merge(const VarView& a, const VarView& b, const VarView& c, const VarView& d, int k);
    // Last stage of the merge: k outputs from the odd side X and the even side Y.
    Vars oe_4combine(const VarView& x, const VarView& y, int k);

private:
    Var newLazy() { return LazyVariable::create(solver); }
    Var orOf(const Var* v, size_t n);
    Vars selectRange(const Var* v, size_t n, unsigned k);
    // The top m inputs, as a fresh network over the input literals.
    Vars topOfInputs(unsigned m);
};
