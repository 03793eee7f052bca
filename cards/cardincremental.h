// Incremental totalizers: cardinality constraints built as a binary tree of
// unary adders whose node outputs count the true inputs below the node in
// unary (outputs[i] is forced true when at least i+1 inputs are true).
//
// Only the upward direction is encoded: assuming the negation of root output
// k forbids k+1 or more true inputs. The bound given at construction caps the
// width of every node at bound+1; atMost(k) widens the tree on demand and
// add() puts a new root above the old one.
//
// CardIncremental creates its variables and clauses as the tree is built or
// widened. CardIncremental_Lazy builds the same tree over LazyVariable outputs
// and reaches the solver only when atMost(k) asks for a literal, creating just
// what that literal depends on.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "cards/lazyvariable.h"
#include "cards/virtualcard.h"

class CardIncremental : public VirtualCard {
public:
    struct TotTree {
        std::vector<int> outputs;
        unsigned inputCount = 0;
        std::shared_ptr<TotTree> left;
        std::shared_ptr<TotTree> right;

        TotTree() = default;
        ~TotTree();
        TotTree(const TotTree&) = delete;
        TotTree& operator=(const TotTree&) = delete;

        // Writes the input literals below the node, left before right.
        void print(std::ostream& os, bool first) const;
    };

    std::shared_ptr<TotTree> root;
    unsigned inputCount = 0;

    // Builds the whole tree over lits with nodes up to bound+1 outputs wide.
    // An empty list gives a card without a tree whose atMost is always 0.
    CardIncremental(VirtualSAT* solver, const std::vector<int>& lits, unsigned bound);

    int atMost(unsigned k) override;
    // Adds further inputs under a new root.
    void add(const std::vector<int>& lits);
    // The current number of inputs.
    unsigned size() const override { return inputCount; }
    // "[" the inputs in tree order "]".
    std::ostream& print(std::ostream& os) const override;

    // Clauses of a new unary adder with k outputs over two children.
    void new_ua(std::vector<int>& outputs, unsigned k, std::vector<int>& leftOutputs,
                std::vector<int>& rightOutputs);
    // Widens an adder to k outputs, adding only clauses of the new outputs.
    void increase_ua(std::vector<int>& outputs, std::vector<int>& leftOutputs,
                     std::vector<int>& rightOutputs, unsigned k);
    // Widens the subtree so that it can answer bound k.
    void increase(std::shared_ptr<TotTree> node, unsigned k);

private:
    std::shared_ptr<TotTree> build(const std::vector<int>& lits, unsigned bound);
};

class CardIncremental_Lazy : public VirtualCard {
public:
    using LazyVector = std::vector<std::shared_ptr<LazyVariable>>;

    struct TotTree {
        LazyVector outputs;
        unsigned inputCount = 0;
        std::shared_ptr<TotTree> left;
        std::shared_ptr<TotTree> right;

        TotTree() = default;
        ~TotTree();
        TotTree(const TotTree&) = delete;
        TotTree& operator=(const TotTree&) = delete;

        // Writes the addresses of the leaves' lazy variables, left before right.
        void print(std::ostream& os, bool first) const;
    };

    std::shared_ptr<TotTree> root;
    unsigned inputCount = 0;

    // Builds the tree without any solver call. An empty list gives a card
    // without a tree whose atMost is always 0.
    CardIncremental_Lazy(VirtualSAT* solver, const std::vector<int>& lits, unsigned bound);

    int atMost(unsigned k) override;
    // Adds further inputs under a new root, without solver calls.
    void add(const std::vector<int>& lits);
    unsigned size() const override { return inputCount; }
    std::ostream& print(std::ostream& os) const override;

    void new_ua(LazyVector& outputs, unsigned k, LazyVector& leftOutputs, LazyVector& rightOutputs);
    void increase_ua(LazyVector& outputs, LazyVector& leftOutputs, LazyVector& rightOutputs, unsigned k);
    void increase(std::shared_ptr<TotTree> node, unsigned k);

private:
    std::shared_ptr<TotTree> build(const std::vector<int>& lits, unsigned bound);
};
