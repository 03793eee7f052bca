// Engine state: construction, the per-variable tables and the forwarding of
// variables and clauses to every SAT solver.
#include "engine/velmora.h"

#include "arvok/core/Solver.h"
#include "engine/settings.h"
#include "engine/vovoredozu41.h"
#include "engine/weighted_search.h"

Velmora::Velmora(unsigned nThreads, VirtualSAT* mainSolver)
    : nMinimizeThreads(nThreads),
      solver(mainSolver),
      timeout_fast(static_cast<unsigned>(Settings::defaultOf(Settings::Id::TimeoutFast))),
      coef_minimize(static_cast<unsigned>(Settings::defaultOf(Settings::Id::CoefMinimize))),
      busyMinimizers(4),
      nInputVars(0),
      unitWeight(1),
      cost(0) {
    for (unsigned i = 0; i < nMinimizeThreads; i++) minimizeSolvers.push_back(new VovOredozu41());
    // Every model any solver finds is offered as an upper bound.
    auto keepBest = [this](VirtualSAT& s) { best.offer(s); };
    // A main solver of another type gives a null cast here and offers no models through this hook.
    if (auto* main = dynamic_cast<VovOredozu41*>(solver)) main->onModel = keepBest;
    for (VirtualSAT* s : minimizeSolvers) static_cast<VovOredozu41*>(s)->onModel = keepBest;
    // Variable 0 is a placeholder so that the tables are indexed by variable.
    weight.push_back(0);
    softValue.push_back(false);
    outputCard.push_back(-1);
}

// The lists are closed before the joins so that a thread waiting on an empty list can end, and the
// solvers are deleted last because the threads use them until then.
Velmora::~Velmora() {
    CL_CoreToMinimize.close();
    CL_LitToRestore.close();
    CL_LitToRelax.close();
    CL_CardToAdd.close();
    for (std::thread& t : minimizeThreads)
        if (t.joinable()) t.join();
    delete solver;
    for (VirtualSAT* s : minimizeSolvers) delete s;
}

int Velmora::newVar(bool decisionVar) {
    weight.push_back(0);
    softValue.push_back(false);
    outputCard.push_back(-1);
    // The tables grow by one entry per call and each solver gets the same call, which keeps table
    // indexes and variable numbers in step.
    const int var = solver->newVar(decisionVar);
    for (VirtualSAT* s : minimizeSolvers) s->newVar(decisionVar);
    return var;
}

int Velmora::newSoftVar(bool value, bool decisionVar, uint64_t w) {
    const int var = newVar(decisionVar);
    weight[static_cast<unsigned>(var)] = w;
    softValue[static_cast<unsigned>(var)] = value;
    return var;
}

void Velmora::setVarSoft(unsigned var, bool value, uint64_t w) {
    // With a table of 4 entries, var 6 resizes it to 7; the new entries 4 and 5 stay not soft.
    if (var >= weight.size()) {
        weight.resize(var + 1, 0);
        softValue.resize(var + 1, false);
        outputCard.resize(var + 1, -1);
    }
    weight[var] = w;
    softValue[var] = value;
}

void Velmora::addClause(const std::vector<int>& clause) {
    if (clause.size() == 1)
        hardenSoft(clause[0]);
    else
        addHard(clause);
}

Kortu::Cost Velmora::hardenSoft(int unit) {
    const unsigned v = static_cast<unsigned>(unit < 0 ? -unit : unit);
    Kortu::Cost charged = 0;
    if (v < weight.size() && weight[v] != 0) {
        // A hard unit decides the soft literal: it is paid now if falsified.
        if (softValue[v] == (unit < 0)) {
            // Reached when the unit's sign opposes the polarity: with softValue[5] true and weight
            // 7, unit -5 adds 7 to the cost while unit 5 adds nothing.
            charged = Kortu::Cost(weight[v]);
            cost += charged;
        }
        // Cleared whether or not the weight was charged, so a repeated unit on the same variable
        // cannot charge it twice.
        weight[v] = 0;
    }
    addHard({unit});
    return charged;
}

// Unlike setVarSoft this does not grow the tables, so the variable must already be covered.
void Velmora::makeSoft(int lit, uint64_t w, int card) {
    const unsigned v = static_cast<unsigned>(lit < 0 ? -lit : lit);
    weight[v] = w;
    softValue[v] = lit > 0;
    outputCard[v] = card;
}

void Velmora::addWeight(int lit, uint64_t d) {
    const unsigned v = static_cast<unsigned>(lit < 0 ? -lit : lit);
    // Polarity is set only when the variable was not soft; otherwise lit must agree with the
    // stored polarity, since the sign is not looked at.
    if (weight[v] == 0) softValue[v] = lit > 0;
    weight[v] += d;
}

uint64_t Velmora::spendWeight(unsigned v, uint64_t w) {
    // The weights are unsigned, so spending more than is left would wrap around to a huge weight.
    weight[v] -= w;
    return weight[v];
}

// The constraint indexes are reset along with the list, so that no variable points at a constraint
// that is gone.
void Velmora::clearSoftTable() {
    for (unsigned v = 1; v < weight.size(); ++v) {
        weight[v] = 0;
        outputCard[v] = -1;
    }
    cards.clear();
}

Velmora::SoftTableCopy Velmora::copySoftTable() const {
    SoftTableCopy copy;
    copy.weight = weight;
    copy.softValue = softValue;
    copy.outputCard = outputCard;
    // Only bounds are copied, not the constraints, so restoring relies on cards keeping the same
    // constraints at the same positions.
    for (const auto& entry : cards) copy.cardBounds.push_back(entry.second);
    return copy;
}

void Velmora::restoreSoftTable(const SoftTableCopy& copy) {
    const size_t kept = copy.weight.size();
    for (size_t v = 0; v < weight.size(); ++v) {
        const bool old = v < kept;
        weight[v] = old ? copy.weight[v] : 0;
        softValue[v] = old ? static_cast<bool>(copy.softValue[v]) : false;
        outputCard[v] = old ? copy.outputCard[v] : -1;
    }
    // Drops the constraints appended since the copy. The list must not have become shorter than
    // the copy, or resize would add entries with a null constraint.
    cards.resize(copy.cardBounds.size());
    for (size_t i = 0; i < copy.cardBounds.size(); ++i) cards[i].second = copy.cardBounds[i];
}

bool Velmora::deferMinimizeSolvers() {
    // Copying later needs a VovOredozu41 to clone, and running threads still use the solvers that
    // would be deleted here.
    if (dynamic_cast<VovOredozu41*>(solver) == nullptr || !minimizeThreads.empty()) return false;
    for (VirtualSAT* s : minimizeSolvers) delete s;
    minimizeSolvers.clear();
    return true;
}

void Velmora::copyMinimizeSolvers() {
    auto keepBest = [this](VirtualSAT& s) { best.offer(s); };
    // Only the missing solvers are made, so a call with the full number present changes nothing.
    while (minimizeSolvers.size() < nMinimizeThreads) {
        auto* copy = static_cast<VovOredozu41*>(solver->clone());
        copy->onModel = keepBest;
        copiedConflicts += copy->arvok()->conflictCount;  // the main solver's, not the thread's
        minimizeSolvers.push_back(copy);
    }
}

void Velmora::addHard(const std::vector<int>& clause) {
    solver->addClause(clause);
    for (VirtualSAT* s : minimizeSolvers) s->addClause(clause);
}

VelmoraWeighted::WeightedSearch& Velmora::weightedSearch() {
    // The search keeps a reference to this engine and lives until the engine is destroyed, so
    // later solves get the same object.
    if (!weighted) weighted = std::make_unique<VelmoraWeighted::WeightedSearch>(*this);
    return *weighted;
}

bool Velmora::isSoft(unsigned var) { return var < weight.size() && weight[var] != 0; }

unsigned Velmora::nSoftVar() {
    unsigned n = 0;
    // The placeholder at index 0 has weight 0 and is not counted.
    for (uint64_t w : weight)
        if (w != 0) n++;
    return n;
}

unsigned Velmora::nVars() { return solver->nVars(); }

unsigned Velmora::nClauses() { return solver->nClauses(); }

bool Velmora::getValue(unsigned var) {
    // Variables created after the model was stored lie beyond its end and read as false.
    if (!bestModel.empty()) return var < bestModel.size() && bestModel[var];
    return solver->getValue(var);
}

void Velmora::setDecisionVar(unsigned var, bool decision) { solver->setDecisionVar(var, decision); }

int64_t Velmora::getCost() {
    const Kortu::Cost c = cost.load();
    // A cost too large for int64_t reads as INT64_MAX instead of being cut to its low bits;
    // getExactCost returns it whole.
    return c > INT64_MAX ? INT64_MAX : static_cast<int64_t>(c);
}

Kortu::Cost Velmora::getExactCost() { return cost.load(); }

void Velmora::setNInputVars(unsigned n) { nInputVars = n; }

bool Velmora::solve(const std::vector<int>&) { return false; }

std::vector<int> Velmora::getConflict() { return {}; }

std::vector<int> Velmora::softLiterals() const {
    std::vector<int> lits;
    for (unsigned v = 1; v < weight.size(); v++)
        if (weight[v] != 0) lits.push_back(softLit(v));
    return lits;
}

bool Velmora::uniformSoftWeight(uint64_t& w) const {
    // Zero can stand for "no soft weight seen yet" because a soft variable's weight is never 0.
    uint64_t common = 0;
    for (unsigned v = 1; v < weight.size(); v++) {
        if (weight[v] == 0) continue;
        if (common == 0)
            common = weight[v];
        else if (weight[v] != common)
            return false;
    }
    // Weights 0, 3, 0, 3 give w = 3, whereas 3 and 5 return false above and leave w untouched.
    w = common == 0 ? 1 : common;
    return true;
}
