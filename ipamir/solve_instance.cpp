/*
 * Renumbers one solve's clauses, assumptions and weighted soft literals into a gap-free variable
 * range, and carries models between that range and the engine's. The constructor first decides
 * which soft clauses to fold, then numbers the variables, then fills the record; the order matters
 * because the record is told its variable count before it receives a clause. The translations
 * afterwards rely on the two numbering tables and the list of folded clauses that the constructor
 * leaves behind.
 */
#include "ipamir/solve_instance.h"

#include <cstdint>

// Gives a variable the next free number on first sight and keeps the literal's sign: 7, -3, -7 on
// a new instance become 1, -2, -1. Number 0 means unmapped, so the constructor must fill slot 0
// before the first call.
int SolveInstance::dense(int engineLit) {
    const size_t v = static_cast<size_t>(engineLit < 0 ? -engineLit : engineLit);
    if (v >= denseOf_.size()) denseOf_.resize(v + 1, 0);
    if (denseOf_[v] == 0) {
        engineOf_.push_back(static_cast<int>(v));
        denseOf_[v] = static_cast<uint32_t>(engineOf_.size() - 1);
    }
    const int d = static_cast<int>(denseOf_[v]);
    return engineLit < 0 ? -d : d;
}

SolveInstance::SolveInstance(const std::vector<std::vector<int>>& clauses, const std::vector<int>& assumptions,
                             const std::vector<std::pair<int, uint64_t>>& soft, bool foldSoftClauses) {
    engineOf_.push_back(0);  // dense variable 0 is unused
    // Per clause: the weight of its soft clause when it is folded (0: hard).
    std::vector<uint64_t> foldWeight(clauses.size(), 0);
    std::vector<int> foldVar(clauses.size(), 0);
    std::vector<char> isFoldedVar;
    if (foldSoftClauses) {
        // Mentions of each variable outside the soft literals, and the
        // clause of its only one.
        std::vector<uint32_t> mentions;
        std::vector<size_t> onlyClause;
        auto mention = [&](int lit, size_t clause) {
            const size_t v = static_cast<size_t>(lit < 0 ? -lit : lit);
            if (v >= mentions.size()) {
                mentions.resize(v + 1, 0);
                onlyClause.resize(v + 1, SIZE_MAX);
            }
            mentions[v]++;
            onlyClause[v] = clause;
        };
        for (size_t c = 0; c < clauses.size(); c++)
            for (int l : clauses[c]) mention(l, c);
        // An assumption counts as a mention without a clause, so a variable that is assumed can't
        // be folded away, whether or not a clause also has it.
        for (int a : assumptions) mention(a, SIZE_MAX);
        std::vector<uint32_t> softMentions(mentions.size(), 0);
        for (const auto& [lit, w] : soft) {
            const size_t v = static_cast<size_t>(lit < 0 ? -lit : lit);
            if (v < softMentions.size()) softMentions[v]++;
        }
        isFoldedVar.assign(mentions.size(), 0);
        for (const auto& [lit, w] : soft) {
            // The stand-in -b is paid when false: b is paid when true.
            if (w == 0 || lit >= 0) continue;
            const size_t b = static_cast<size_t>(-lit);
            // A literal repeated within one clause counts twice here, which also rules out
            // folding.
            if (b >= mentions.size() || mentions[b] != 1 || softMentions[b] != 1) continue;
            const size_t c = onlyClause[b];
            // A unit clause would leave an empty soft clause, and a clause can give up just one
            // variable, so a second candidate stays an ordinary soft literal.
            if (c == SIZE_MAX || clauses[c].size() < 2 || foldWeight[c] != 0) continue;
            bool positive = false;
            for (int l : clauses[c]) positive = positive || l == static_cast<int>(b);
            if (!positive) continue;
            // With clause {4, 5, 9} and soft literal -9 of weight 3, the clause gets weight 3 and
            // variable 9, and is recorded as soft {4, 5} in dense numbers. The weight is nonzero
            // here, so 0 can keep meaning hard.
            foldWeight[c] = w;
            foldVar[c] = static_cast<int>(b);
            isFoldedVar[b] = 1;
        }
    }
    auto folded = [&](int lit) {
        const size_t v = static_cast<size_t>(lit < 0 ? -lit : lit);
        return v < isFoldedVar.size() && isFoldedVar[v] != 0;
    };
    // The record holds the only copy of the dense hard clauses: the searches
    // read them from it, and so does the check of their models.
    // The dense numbering first (the record starts with the number of
    // variables), in the order the clauses mention them.
    for (const auto& c : clauses)
        for (int l : c)
            if (!folded(l)) dense(l);
    for (int a : assumptions) dense(a);
    std::vector<std::pair<int, uint64_t>> denseSoft;
    denseSoft.reserve(soft.size());
    // Soft literals may bring variables that no clause mentions, so they are numbered before the
    // count is passed on; later calls of dense only look numbers up.
    for (const auto& [lit, w] : soft)
        if (w != 0 && !folded(lit)) denseSoft.emplace_back(dense(lit), w);
    SoftClauseRecord& record = best_.record();
    record.keepHardClauses();
    record.begin(static_cast<unsigned>(engineOf_.size() - 1));
    std::vector<int> d;
    for (size_t c = 0; c < clauses.size(); c++) {
        d.clear();
        for (int l : clauses[c])
            if (l != foldVar[c]) d.push_back(dense(l));
        if (foldWeight[c] == 0) {
            record.addHard(d);
        } else {
            record.add(d, foldWeight[c]);
            folded_.emplace_back(foldVar[c], d);
        }
    }
    for (int a : assumptions) record.addHard({dense(a)});
    for (const auto& [lit, w] : denseSoft) record.add({lit}, w);
}

// A variable beyond the end of values satisfies neither of its literals, and an empty hard clause
// fails the check.
bool SolveInstance::satisfies(const std::vector<char>& values) const {
    const SoftClauseRecord& rec = record();
    for (size_t c = 0; c < rec.hardSize(); c++) {
        bool holds = false;
        for (const int* l = rec.hardBegin(c); l != rec.hardEnd(c) && !holds; l++) {
            const size_t v = static_cast<size_t>(*l < 0 ? -*l : *l);
            holds = v < values.size() && (values[v] != 0) == (*l > 0);
        }
        if (!holds) return false;
    }
    return true;
}

std::vector<char> SolveInstance::fromEngine(const std::vector<bool>& engineModel) const {
    std::vector<char> values(engineOf_.size(), 0);
    for (size_t d = 1; d < engineOf_.size(); d++) {
        const size_t v = static_cast<size_t>(engineOf_[d]);
        values[d] = v < engineModel.size() && engineModel[v] ? 1 : 0;
    }
    return values;
}

std::vector<bool> SolveInstance::toEngine(const std::vector<char>& values, unsigned engineVars) const {
    std::vector<bool> model(static_cast<size_t>(engineVars) + 1, false);
    for (size_t d = 1; d < engineOf_.size() && d < values.size(); d++) {
        const size_t v = static_cast<size_t>(engineOf_[d]);
        if (v < model.size()) model[v] = values[d] != 0;
    }
    // Folded variables have no dense number, so their values are derived from the clause: if 4 and
    // 5 are both false in {4, 5, 9}, 9 becomes true and the engine's hard clause still holds.
    for (const auto& [b, clause] : folded_) {
        bool holds = false;
        for (int l : clause) {
            const size_t v = static_cast<size_t>(l < 0 ? -l : l);
            holds = holds || (v < values.size() && (values[v] != 0) == (l > 0));
        }
        if (static_cast<size_t>(b) < model.size()) model[static_cast<size_t>(b)] = !holds;
    }
    return model;
}
