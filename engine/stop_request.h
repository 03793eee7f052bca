// StopRequest: an embedding program's request to stop a search early.
//
// The request is a callback polled by the SAT solver during its search (one
// poll in 64 reaches the callback, as the solver polls very often) and by the
// weighted search before each SAT call. Once it answered non-zero the request
// stays set for the rest of the search.
#pragma once

class StopRequest {
public:
    StopRequest(void* state, int (*callback)(void*)) : state(state), callback(callback) {}
    bool active() const { return callback != nullptr; }
    // Asks the callback now (unless the request is already set).
    bool poll();
    // For the SAT solver's very frequent polls: asks every 64th time.
    static int pollFromSolver(void* self);
    bool stopped() const { return stop; }

private:
    void* state;
    int (*callback)(void*);
    bool stop = false;
    unsigned polls = 0;
};
