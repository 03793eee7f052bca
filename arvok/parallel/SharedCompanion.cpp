/*
 * Passes facts between solver threads through three separately locked areas: a list of unit
 * literals, a ring of learnt clauses and the record of who finished first. Units are appended and
 * never taken out, and each solver walks the list with its own read position, so a slow solver
 * misses none. Clauses go through the ring, which can refuse one. The end of the job is mirrored
 * in an atomic flag, so polling it costs no lock.
 */
#include "arvok/parallel/SharedCompanion.h"

#include <cstdio>

#include "arvok/parallel/ParallelSolver.h"

namespace Arvok {

namespace {
// Holds one mutex for the lifetime of a scope.
class Lock {
    pthread_mutex_t& m;

public:
    explicit Lock(pthread_mutex_t& mutex) : m(mutex) { pthread_mutex_lock(&m); }
    ~Lock() { pthread_mutex_unlock(&m); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};
}  // namespace

SharedCompanion::SharedCompanion(int nbThreads_)
    : nbThreads(0), finished(false), winner(nullptr), finishedFlag(false), memoryPanic(false), answer(lUndef) {
    pthread_mutex_init(&companionMutex, nullptr);
    pthread_mutex_init(&clauseMutex, nullptr);
    pthread_mutex_init(&unitMutex, nullptr);
    pthread_mutex_init(&finishMutex, nullptr);
    if (nbThreads_ > 0) {
        nbThreads = nbThreads_;
        clauseBuffer.setNbThreads(nbThreads_);
        printf("c Shared companion initialized: handling of clauses of %d threads.\n"
               "c %d ints for the sharing clause buffer (not expandable) .\n",
               nbThreads_, int(clauseBuffer.ringSize));
    }
}

SharedCompanion::~SharedCompanion() {
    pthread_mutex_destroy(&companionMutex);
    pthread_mutex_destroy(&clauseMutex);
    pthread_mutex_destroy(&unitMutex);
    pthread_mutex_destroy(&finishMutex);
}

void SharedCompanion::setNbThreads(int n) {
    nbThreads = n;
    clauseBuffer.setNbThreads(n);
}

// The read position pushed here is later looked up by threadNumber, so solvers must be added in
// the order of their numbers, starting at 0. No lock is taken, so this belongs before the threads
// start.
bool SharedCompanion::addSolver(ParallelSolver* s) {
    solvers.push(s);
    unitReadPos.push(0);
    return true;
}

void SharedCompanion::newVar(bool) { unitState.push(2); }

void SharedCompanion::addLearnt(ParallelSolver*, Lit p) {
    Lock lock(unitMutex);
    if (var(p) >= unitState.size()) unitState.growTo(var(p) + 1, 2);
    // Drops a repeat and the opposite literal alike: once variable 4 was shared positive its state
    // is 0, so a later negative literal of 4 stays out of the list.
    if (unitState[var(p)] != 2) return;
    units.push(p);
    unitState[var(p)] = char(sign(p));
}

Lit SharedCompanion::getUnary(ParallelSolver* s) {
    Lock lock(unitMutex);
    int& pos = unitReadPos[s->threadNumber];
    if (pos < units.size()) return units[pos++];
    return litUndef;
}

bool SharedCompanion::addLearnt(ParallelSolver* s, Clause& c) {
    Lock lock(clauseMutex);
    return clauseBuffer.pushClause(s->threadNumber, c);
}

bool SharedCompanion::getNewClause(ParallelSolver* s, int& origin, vec<Lit>& out) {
    Lock lock(clauseMutex);
    return clauseBuffer.getClause(s->threadNumber, origin, out, false);
}

bool SharedCompanion::jobFinished() {
    // `finished` only turns true while the solvers run, so the lock-free copy
    // gives the same answer as reading it under the mutex.
    return finishedFlag.load(std::memory_order_acquire);
}

bool SharedCompanion::IFinished(ParallelSolver* s) {
    Lock lock(finishMutex);
    if (finished) return false;
    finished = true;
    finishedFlag.store(true, std::memory_order_release);
    winner = s;
    return true;
}

// Clears only the outcome; shared units, their read positions and the ring carry over into the
// next search.
void SharedCompanion::resetJob() {
    Lock lock(finishMutex);
    finished = false;
    finishedFlag.store(false, std::memory_order_release);
    winner = nullptr;
    answer = lUndef;
}

ParallelSolver* SharedCompanion::getWinner() {
    Lock lock(finishMutex);
    return winner;
}

}  // namespace Arvok
