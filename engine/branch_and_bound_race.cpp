// BranchAndBoundRace: choosing, running and stopping the branch-and-bound
// search of small weighted instances (see engine/branch_and_bound_race.h).
#include "engine/branch_and_bound_race.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/velmora.h"
#include "engine/vovoredozu41.h"

namespace VelmoraBnb {

namespace {
int stopRequested(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0; }
}  // namespace

BranchAndBoundRace::BranchAndBoundRace(Velmora& engine)
    : t_(engine), trace_(std::getenv("VELMORA_TRACE_WEIGHTED") != nullptr) {
    const SoftClauseRecord& soft = t_.best.record();
    const HardClauseRecord& hard = t_.hardRecord;
    if (!soft.started() || !hard.complete()) return;
    const size_t literals = hard.literals() + (soft.size() == 0 ? 0 : static_cast<size_t>(soft.end(soft.size() - 1) - soft.begin(0)));
    if (literals > kLiteralLimit) return;
    const unsigned n = soft.inputVars();
    const bool dense = hard.size() + soft.size() >= kDenseClausesPerVar * n;
    if (t_.nMinimizeThreads == 0) {
        if (n <= kAloneVarLimit || (dense && n <= kDenseVarLimit)) mode_ = Mode::Alone;
    } else if (n <= kRaceVarLimit) {
        mode_ = Mode::Race;
    }
}

BranchAndBoundRace::~BranchAndBoundRace() {
    stopBnb_.store(true);
    for (std::thread& th : threads_)
        if (th.joinable()) th.join();
    if (mode_ == Mode::Race) installStopRequests(false);
}

void BranchAndBoundRace::build() {
    const SoftClauseRecord& soft = t_.best.record();
    const HardClauseRecord& hard = t_.hardRecord;
    bnb_ = std::make_unique<BranchAndBound>(soft.inputVars());
    for (size_t c = 0; c < hard.size(); c++) bnb_->addHard(hard.begin(c), hard.end(c));
    for (size_t c = 0; c < soft.size(); c++) bnb_->addSoft(soft.begin(c), soft.end(c), soft.weight(c));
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
        t_.cost.store(-1);
        return false;
    }
    if (race) {
        std::vector<char> values = t_.best.values();
        t_.bestModel.assign(values.size(), false);
        for (size_t v = 0; v < values.size(); v++) t_.bestModel[v] = values[v] != 0;
        t_.cost.store(t_.best.cost());
        return true;
    }
    std::vector<char> values = bnb_->hasOwnOptimum() ? bnb_->model() : t_.best.values();
    t_.bestModel.assign(values.size(), false);
    for (size_t v = 0; v < values.size(); v++) t_.bestModel[v] = values[v] != 0;
    t_.cost.store(bnb_->optimumCost());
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

bool BranchAndBoundRace::solveAlone() {
    build();
    result_ = runSearch(*bnb_);
    return install();
}

void BranchAndBoundRace::installStopRequests(bool on) {
    void* state = on ? &stopSearch_ : nullptr;
    auto fn = on ? &stopRequested : nullptr;
    if (auto* s = dynamic_cast<VovOredozu41*>(t_.solver)) s->setTerminate(state, fn);
    for (VirtualSAT* m : t_.minimizeSolvers)
        if (auto* s = dynamic_cast<VovOredozu41*>(m)) s->setTerminate(state, fn);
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

const std::atomic<bool>* BranchAndBoundRace::start() {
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
    installStopRequests(true);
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
        installStopRequests(false);  // the core-guided search goes on alone
        return nullptr;
    }
    for (unsigned w = 0; w < cubeWorkers; w++) {
        try {
            threads_.emplace_back([this] { worker(); });
        } catch (const std::system_error&) {
            break;  // fewer threads take the cubes
        }
    }
    return &stopSearch_;
}

bool BranchAndBoundRace::finish(bool optimum) {
    if (mode_ != Mode::Race) return optimum;
    stopBnb_.store(true);
    for (std::thread& th : threads_)
        if (th.joinable()) th.join();
    installStopRequests(false);
    return answered_.load() ? install() : optimum;
}

}  // namespace VelmoraBnb
