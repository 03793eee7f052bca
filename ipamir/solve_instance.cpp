#include "ipamir/solve_instance.h"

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
                             const std::vector<std::pair<int, uint64_t>>& soft) {
    engineOf_.push_back(0);  // dense variable 0 is unused
    // The record holds the only copy of the dense hard clauses: the searches
    // read them from it, and so does the check of their models.
    // The dense numbering first (the record starts with the number of
    // variables), in the order the clauses mention them.
    for (const auto& c : clauses)
        for (int l : c) dense(l);
    for (int a : assumptions) dense(a);
    std::vector<std::pair<int, uint64_t>> denseSoft;
    denseSoft.reserve(soft.size());
    for (const auto& [lit, w] : soft)
        if (w != 0) denseSoft.emplace_back(dense(lit), w);
    SoftClauseRecord& record = best_.record();
    record.keepHardClauses();
    record.begin(static_cast<unsigned>(engineOf_.size() - 1));
    std::vector<int> d;
    for (const auto& c : clauses) {
        d.clear();
        for (int l : c) d.push_back(dense(l));
        record.addHard(d);
    }
    for (int a : assumptions) record.addHard({dense(a)});
    for (const auto& [lit, w] : denseSoft) record.add({lit}, w);
}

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
    return model;
}
