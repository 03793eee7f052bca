// BranchAndBoundRace: choosing, running and stopping the branch-and-bound
// search of small weighted instances and the threads that race it (see
// engine/branch_and_bound_race.h).
#include "engine/branch_and_bound_race.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/velmora.h"
#include "engine/weighted_search.h"

namespace VelmoraBnb {

BranchAndBoundRace::Mode BranchAndBoundRace::modeFor(const SoftClauseRecord& record, unsigned threads) {
    if (!record.started()) return Mode::Off;
    const size_t hard = record.hardSize(), soft = record.size();
    const size_t literals = (hard == 0 ? 0 : static_cast<size_t>(record.hardEnd(hard - 1) - record.hardBegin(0))) +
                            (soft == 0 ? 0 : static_cast<size_t>(record.softEnd(soft - 1) - record.softBegin(0)));
    if (literals > kLiteralLimit) return Mode::Off;
    const unsigned n = record.inputVars();
    const bool dense = hard + soft >= kDenseClausesPerVar * n;
    const bool alone = n <= kAloneVarLimit || (dense && n <= kDenseVarLimit);
    if (threads == 0) return alone ? Mode::Alone : Mode::Off;
    if (alone) return Mode::Ahead;
    return n <= kRaceVarLimit ? Mode::Beside : Mode::Off;
}

BranchAndBoundRace::BranchAndBoundRace(Velmora& engine)
    : t_(engine), trace_(engine.settings.on(Settings::Id::TraceWeighted)) {
    // The search works on the file's clauses: without the hard ones it
    // cannot run.
    if (t_.best.record().keepsHardClauses()) mode_ = modeFor(t_.best.record(), t_.nMinimizeThreads);
}

BranchAndBoundRace::~BranchAndBoundRace() { stopAll(); }

void BranchAndBoundRace::stopAll() {
    {
        std::lock_guard<std::mutex> lock(launchMutex_);
        cancelled_ = true;
    }
    launchCv_.notify_all();
    stopBnb_.store(true);
    stopSearch_.store(true);
    // The first thread starts the cube threads: it ends first.
    if (first_.joinable()) first_.join();
    for (std::thread& th : cubeThreads_)
        if (th.joinable()) th.join();
    t_.stats.raceCubes = cubesDone_.load();
}

std::unique_ptr<BranchAndBound> BranchAndBoundRace::fromRecord(const SoftClauseRecord& record) {
    auto bnb = std::make_unique<BranchAndBound>(record.inputVars());
    for (size_t c = 0; c < record.hardSize(); c++) bnb->addHard(record.hardBegin(c), record.hardEnd(c));
    for (size_t c = 0; c < record.size(); c++) bnb->addSoft(record.softBegin(c), record.softEnd(c), record.weight(c));
    return bnb;
}

std::unique_ptr<BranchAndBound> BranchAndBoundRace::build() const {
    auto bnb = fromRecord(t_.best.record());
    BestModel& best = t_.best;
    bnb->onModel = [&best](Kortu::Cost, const std::vector<char>& values) { best.offer(values); };
    bnb->outsideBound = [&best]() {
        return best.known() ? best.cost() : static_cast<Kortu::Cost>(Kortu::MaxTotalWeight + 2);
    };
    return bnb;
}

bool BranchAndBoundRace::install(const BranchAndBound* bnb) {
    if (bnb == nullptr ? !t_.best.known() : result_ == BranchAndBound::Result::Unsatisfiable) {
        t_.markUnsatisfiable();
        return false;
    }
    if (bnb == nullptr) {
        // Cost and model read together: a local search beside the program's
        // search may still offer a model.
        const BestModel::Snapshot best = t_.best.snapshot();
        t_.bestModel.assign(best.values.size(), false);
        for (size_t v = 0; v < best.values.size(); v++) t_.bestModel[v] = best.values[v] != 0;
        t_.setCost(best.cost);
        return true;
    }
    std::vector<char> values = bnb->hasOwnOptimum() ? bnb->model() : t_.best.values();
    t_.bestModel.assign(values.size(), false);
    for (size_t v = 0; v < values.size(); v++) t_.bestModel[v] = values[v] != 0;
    t_.setCost(bnb->optimumCost());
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

void BranchAndBoundRace::reportProgress(Kortu::Cost lowerBound) const {
    if (!t_.progress || !t_.best.known()) return;
    SearchProgress p;
    p.lowerBound = lowerBound;
    p.upperKnown = true;
    p.upperBound = t_.best.cost();
    t_.progress(p);
}

void BranchAndBoundRace::reportFailure(const char* what, std::exception_ptr error) {
    std::string why = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(traceMutex_);
    std::fprintf(stderr, "c WARNING! %s stopped (%s); the other searches go on.\n", what, why.c_str());
}

// The race's threads give way to the search of solve() (and to every other
// program) when there are more threads than processors: their work is a
// bet, and the search of solve() must go on as fast as without them. The
// priority is the thread's own (Linux: a nice value per thread).
void BranchAndBoundRace::giveWay() {
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(nice + kGiveWay, 19));
}

bool BranchAndBoundRace::waitForStart() {
    {
        std::unique_lock<std::mutex> lock(launchMutex_);
        if (launchCv_.wait_for(lock, std::chrono::milliseconds(t_.settings.get(Settings::Id::RaceDelayMs)), [this] { return cancelled_; }))
            return false;
    }
    giveWay();
    return true;
}

template <class Work>
bool BranchAndBoundRace::startFirst(Work work) {
    try {
        first_ = std::thread(work);
        return true;
    } catch (const std::system_error&) {
        return false;  // the thread of solve() goes on alone
    }
}

// A cube thread: gives way, then takes cubes.
void BranchAndBoundRace::cubeWorker() {
    giveWay();
    takeCubes();
}

// Takes cubes until none is left or the search is stopped; the thread that
// completes the last cube says the branch and bound answered.
void BranchAndBoundRace::takeCubes() {
    try {
        // A cube cut at its root ends without looking at the stop flag.
        while (!stopBnb_.load()) {
            const size_t i = nextCube_.fetch_add(1);
            if (i >= cubes_.size()) return;
            BranchAndBound bnb(*cubeFrom_);
            bnb.cube = cubes_[i];
            bnb.localSearchWork = 0;
            if (runSearch(bnb) == BranchAndBound::Result::Stopped) return;
            if (cubesDone_.fetch_add(1) + 1 == cubes_.size()) {
                bnbAnswered_.store(true);
                stopSearch_.store(true);
                stopBnb_.store(true);
            }
        }
    } catch (...) {
        // The other cube threads take the cubes left; the last cube is never
        // done, so the race goes on without this answer.
        reportFailure("a branch-and-bound cube thread", std::current_exception());
    }
}

void BranchAndBoundRace::startCubes(unsigned takers, unsigned threads) {
    if (takers == 0) return;
    unsigned bits = 0;
    while ((1u << bits) < 4 * takers && bits < 10) bits++;
    const std::vector<unsigned> split = cubeFrom_->splitVariables(bits);
    for (size_t pattern = 0; pattern < (size_t(1) << split.size()); pattern++) {
        std::vector<int> cube;
        for (size_t k = 0; k < split.size(); k++)
            cube.push_back((pattern >> k) & 1 ? -static_cast<int>(split[k]) : static_cast<int>(split[k]));
        cubes_.push_back(std::move(cube));
    }
    for (unsigned w = 0; w < threads; w++) {
        try {
            cubeThreads_.emplace_back([this] { cubeWorker(); });
        } catch (const std::system_error&) {
            break;  // fewer threads take the cubes
        }
    }
}

// Alone, the branch and bound runs in the thread of solve(), where the
// engine's progress listener may be told of its better models (the lower
// bound stays 0 until the optimum is proven) and of its answer.
bool BranchAndBoundRace::solveAlone() {
    bnb_ = build();
    if (t_.progress) {
        bnb_->onModel = [this](Kortu::Cost, const std::vector<char>& values) {
            t_.best.offer(values);
            reportProgress(0);
        };
    }
    result_ = runSearch(*bnb_);
    const bool optimum = install(bnb_.get());
    if (optimum) reportProgress(t_.getExactCost());
    return optimum;
}

bool BranchAndBoundRace::solve(VelmoraWeighted::WeightedSearch& search) {
    switch (mode_) {
        case Mode::Alone:
            return solveAlone();
        case Mode::Ahead:
            return solveAhead();
        case Mode::Beside:
            return solveBeside(search);
        case Mode::Off:
            break;
    }
    return search.run();
}

// The thread of solve() searches as Alone does, with no bound from the
// other searches (a better bound from outside changes the path of its
// search, which may then take longer than without threads); the threads,
// once started, take the cubes, pruning with every search's best model.
bool BranchAndBoundRace::solveAhead() {
    startFirst([this] {
        if (!waitForStart()) return;
        try {
            cubeSource_ = build();
            cubeSource_->localSearchWork = 0;  // the bound comes from the others' models
            cubeFrom_ = cubeSource_.get();
            // This thread takes cubes too.
            startCubes(t_.nMinimizeThreads, t_.nMinimizeThreads - 1);
        } catch (...) {
            reportFailure("the branch-and-bound cubes", std::current_exception());
            return;
        }
        takeCubes();  // it gave way already
    });
    bnb_ = build();
    bnb_->outsideBound = nullptr;
    if (t_.progress) {
        bnb_->onModel = [this](Kortu::Cost, const std::vector<char>& values) {
            t_.best.offer(values);
            reportProgress(0);
        };
    }
    result_ = runSearch(*bnb_);
    stopAll();
    const bool stopped = result_ == BranchAndBound::Result::Stopped;
    t_.stats.raceThreadsAnswered = stopped;
    // Stopped: every cube is done, the best model of all is the optimum.
    const bool optimum = install(stopped ? nullptr : bnb_.get());
    if (optimum) reportProgress(t_.getExactCost());
    return optimum;
}

// The thread of solve() runs the core-guided search; the first thread, once
// started, searches the whole space by branch and bound after its local
// search and starts the cubes' threads from its first bound.
bool BranchAndBoundRace::solveBeside(VelmoraWeighted::WeightedSearch& search) {
    search.stopFlag = &stopSearch_;
    startFirst([this] {
        if (!waitForStart()) return;
        try {
            bnb_ = build();
            // One local search for all cubes, before they start.
            bnb_->firstBound(stopBnb_);
            cubeFrom_ = bnb_.get();
            startCubes(t_.nMinimizeThreads - 1, t_.nMinimizeThreads - 1);
            BranchAndBound whole(*bnb_);
            whole.localSearchWork = 0;
            if (runSearch(whole) != BranchAndBound::Result::Stopped) {
                bnbAnswered_.store(true);
                stopSearch_.store(true);
                stopBnb_.store(true);
            }
        } catch (...) {
            reportFailure("the branch and bound beside the core-guided search", std::current_exception());
        }
    });
    const bool optimum = search.run(&searchRequest_);
    stopAll();
    search.stopFlag = nullptr;
    t_.stats.raceThreadsAnswered = bnbAnswered_.load();
    return t_.stats.raceThreadsAnswered ? install(nullptr) : optimum;
}

}  // namespace VelmoraBnb
