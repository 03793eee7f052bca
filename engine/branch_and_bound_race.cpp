// BranchAndBoundRace: choosing, running and stopping the branch-and-bound
// search of small weighted instances (see engine/branch_and_bound_race.h).
#include "engine/branch_and_bound_race.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/velmora.h"

namespace VelmoraBnb {

BranchAndBoundRace::Mode BranchAndBoundRace::modeFor(const SoftClauseRecord& record, unsigned threads) {
    if (!record.started()) return Mode::Off;
    const size_t hard = record.hardSize(), soft = record.size();
    const size_t literals = (hard == 0 ? 0 : static_cast<size_t>(record.hardEnd(hard - 1) - record.hardBegin(0))) +
                            (soft == 0 ? 0 : static_cast<size_t>(record.softEnd(soft - 1) - record.softBegin(0)));
    if (literals > kLiteralLimit) return Mode::Off;
    const unsigned n = record.inputVars();
    const bool dense = hard + soft >= kDenseClausesPerVar * n;
    if (threads == 0) return n <= kAloneVarLimit || (dense && n <= kDenseVarLimit) ? Mode::Alone : Mode::Off;
    return n <= kRaceVarLimit ? Mode::Race : Mode::Off;
}

BranchAndBoundRace::BranchAndBoundRace(Velmora& engine)
    : t_(engine), trace_(std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr) {
    // The search works on the file's clauses: without the hard ones it
    // cannot run.
    if (t_.best.record().keepsHardClauses()) mode_ = modeFor(t_.best.record(), t_.nMinimizeThreads);
}

BranchAndBoundRace::~BranchAndBoundRace() {
    stopBnb_.store(true);
    for (std::thread& th : threads_)
        if (th.joinable()) th.join();
}

void BranchAndBoundRace::build() {
    const SoftClauseRecord& record = t_.best.record();
    bnb_ = std::make_unique<BranchAndBound>(record.inputVars());
    for (size_t c = 0; c < record.hardSize(); c++) bnb_->addHard(record.hardBegin(c), record.hardEnd(c));
    for (size_t c = 0; c < record.size(); c++)
        bnb_->addSoft(record.softBegin(c), record.softEnd(c), record.weight(c));
    BestModel& best = t_.best;
    bnb_->onModel = [&best](Kortu::Cost, const std::vector<char>& values) { best.offer(values); };
    bnb_->outsideBound = [&best]() {
        return best.known() ? best.cost() : static_cast<Kortu::Cost>(Kortu::MaxTotalWeight + 2);
    };
}

// The branch and bound's answer into the engine: cost and model. Alone, the
// search's own; in the race, every cube is done and the best model any
// search offered is optimal (none at all: the hard clauses cannot hold).
bool BranchAndBoundRace::install() {
    const bool race = mode_ == Mode::Race;
    if (race ? !t_.best.known() : result_ == BranchAndBound::Result::Unsatisfiable) {
        t_.markUnsatisfiable();
        return false;
    }
    if (race) {
        // Cost and model read together: a local search beside the program's
        // search may still offer a model.
        const BestModel::Snapshot best = t_.best.snapshot();
        t_.bestModel.assign(best.values.size(), false);
        for (size_t v = 0; v < best.values.size(); v++) t_.bestModel[v] = best.values[v] != 0;
        t_.setCost(best.cost);
        return true;
    }
    std::vector<char> values = bnb_->hasOwnOptimum() ? bnb_->model() : t_.best.values();
    t_.bestModel.assign(values.size(), false);
    for (size_t v = 0; v < values.size(); v++) t_.bestModel[v] = values[v] != 0;
    t_.setCost(bnb_->optimumCost());
    return true;
}

BranchAndBound::Result BranchAndBoundRace::runSearch(BranchAndBound& bnb) {
    const auto start = std::chrono::steady_clock::now();
    const BranchAndBound::Result result = bnb.run(stopBnb_);
    if (trace_) {
        std::lock_guard<std::mutex> lock(traceMutex_);
        const BranchAndBoundStats& s = bnb.stats;
        std::fprintf(stderr,
                     "c branch and bound %s %.3f s: nodes %llu models %llu dominant %llu cut by cost %llu by bound %llu, "
                     "charges: groups %llu propagation %llu failed literals %llu inherited %llu\n",
                     result == BranchAndBound::Result::Stopped ? "stopped" : "done",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     (unsigned long long)s.nodes, (unsigned long long)s.models, (unsigned long long)s.dominant,
                     (unsigned long long)s.cutByCost,
                     (unsigned long long)s.cutByBound, (unsigned long long)s.groupCharges,
                     (unsigned long long)s.upCharges, (unsigned long long)s.failedCharges,
                     (unsigned long long)s.inheritedCharges);
    }
    return result;
}

// Alone, the branch and bound runs in the thread of solve(), where the
// engine's progress listener may be told of its better models (the lower
// bound stays 0 until the optimum is proven) and of its answer.
bool BranchAndBoundRace::solveAlone() {
    build();
    if (t_.progress) {
        bnb_->onModel = [this](Kortu::Cost, const std::vector<char>& values) {
            t_.best.offer(values);
            reportProgress(0);
        };
    }
    result_ = runSearch(*bnb_);
    const bool optimum = install();
    if (optimum) reportProgress(t_.getExactCost());
    return optimum;
}

void BranchAndBoundRace::reportProgress(Kortu::Cost lowerBound) const {
    if (!t_.progress || !t_.best.known()) return;
    SearchProgress p;
    p.lowerBound = lowerBound;
    p.upperKnown = true;
    p.upperBound = t_.best.cost();
    t_.progress(p);
}

// Takes cubes until none is left or the search is stopped; the thread that
// completes the last cube says the branch and bound answered.
void BranchAndBoundRace::worker() {
    for (;;) {
        const size_t i = nextCube_.fetch_add(1);
        if (i >= cubes_.size()) return;
        BranchAndBound bnb(*bnb_);  // with the first bound of the local search
        bnb.cube = cubes_[i];
        bnb.localSearchWork = 0;
        if (runSearch(bnb) == BranchAndBound::Result::Stopped) return;
        if (cubesDone_.fetch_add(1) + 1 == cubes_.size()) {
            answered_.store(true);
            stopSearch_.store(true);
        }
    }
}

StopRequest* BranchAndBoundRace::start() {
    if (mode_ != Mode::Race) return nullptr;
    build();
    // One thread searches the whole space (as without threads), the others
    // take the cubes.
    const unsigned cubeWorkers = std::max(1u, t_.nMinimizeThreads) - 1;
    unsigned bits = 0;
    while (cubeWorkers > 0 && (1u << bits) < 4 * cubeWorkers && bits < 10) bits++;
    const std::vector<unsigned> split = cubeWorkers > 0 ? bnb_->splitVariables(bits) : std::vector<unsigned>();
    for (size_t pattern = 0; cubeWorkers > 0 && pattern < (size_t(1) << split.size()); pattern++) {
        std::vector<int> cube;
        for (size_t k = 0; k < split.size(); k++)
            cube.push_back((pattern >> k) & 1 ? -static_cast<int>(split[k]) : static_cast<int>(split[k]));
        cubes_.push_back(std::move(cube));
    }
    // One local search for all cubes, before they start.
    bnb_->firstBound(stopBnb_);
    try {
        threads_.emplace_back([this] {
            BranchAndBound bnb(*bnb_);
            bnb.localSearchWork = 0;
            if (runSearch(bnb) != BranchAndBound::Result::Stopped) {
                answered_.store(true);
                stopSearch_.store(true);
            }
        });
    } catch (const std::system_error&) {
        return nullptr;  // the core-guided search goes on alone
    }
    for (unsigned w = 0; w < cubeWorkers; w++) {
        try {
            threads_.emplace_back([this] { worker(); });
        } catch (const std::system_error&) {
            break;  // fewer threads take the cubes
        }
    }
    return &searchRequest_;
}

bool BranchAndBoundRace::finish(bool optimum) {
    if (mode_ != Mode::Race) return optimum;
    stopBnb_.store(true);
    for (std::thread& th : threads_)
        if (th.joinable()) th.join();
    return answered_.load() ? install() : optimum;
}

}  // namespace VelmoraBnb
