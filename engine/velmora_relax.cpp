// Relaxation of cores through incremental totalizers.
//
// A relaxed soft literal stops being soft. If it was the bound literal of a
// constraint "at most k of these soft literals are false", falsifying it only
// says that more than k are false, so the constraint's next bound takes its
// place as a soft literal. A new core of two or more literals gets a new
// constraint whose bound 1 literal is soft: paying for the core covers one
// falsified literal, any further one costs again.
//
// The constraints are lazy totalizers built on the engine itself, so their
// variables and clauses reach every solver; that is why all of this runs only
// while the minimisation threads are idle.
#include "cards/cardincremental.h"
#include "engine/velmora.h"

int Velmora::relaxLit(int l, uint64_t newWeight) {
    const unsigned v = static_cast<unsigned>(l < 0 ? -l : l);
    dropSoft(v);
    const int idx = outputCard[v];
    if (idx < 0) return 0;
    auto& entry = cards[static_cast<size_t>(idx)];
    entry.second += 1;
    std::shared_ptr<VirtualCard> card = entry.first;
    const int next = *card <= static_cast<unsigned>(entry.second);
    if (next != 0) makeSoft(next, newWeight, idx);
    return next;
}

int Velmora::addCard(const std::vector<int>& negLits, unsigned bound, bool exhaust, uint64_t newWeight,
                     Kortu::Cost chargePerBound, int exhaustConflicts) {
    std::shared_ptr<VirtualCard> card = std::make_shared<CardIncremental_Lazy>(this, negLits, bound);
    cards.emplace_back(card, static_cast<int>(bound));
    const size_t idx = cards.size() - 1;
    int lit = *card <= bound;
    if (exhaust) {
        // A bound refuted on its own is a core of one literal: pay for it and
        // try the next one.
        while (lit != 0 && solver->solveLimited(std::vector<int>{lit}, exhaustConflicts, 0) == -1) {
            cards[idx].second += 1;
            charge(chargePerBound);
            ++stats.exhausted;
            lit = *card <= static_cast<unsigned>(cards[idx].second);
        }
    }
    if (lit != 0) makeSoft(lit, newWeight, static_cast<int>(idx));
    return lit;
}

void Velmora::apply_CL_LitToRelax(LitSet& assumptions) {
    while (CL_LitToRelax.size() != 0) {
        const int l = *CL_LitToRelax.pop();
        const int next = relaxLit(l, unitWeight);
        if (next != 0) assumptions.insert(next);
    }
}

void Velmora::apply_CL_CardToAdd(LitSet& assumptions) {
    while (CL_CardToAdd.size() != 0) {
        const CardToAdd request = *CL_CardToAdd.pop();
        const int lit = addCard(request.lits, 1, request.exhaust, unitWeight, unitWeight);
        if (lit != 0) assumptions.insert(lit);
    }
}

void Velmora::restoreLits(LitSet& assumptions) {
    while (CL_LitToRestore.size() != 0) assumptions.insert(*CL_LitToRestore.pop());
}
