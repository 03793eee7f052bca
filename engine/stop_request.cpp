/*
 * Latches the callback's first non-zero answer and never asks again; the solver's polls reach it
 * on calls 64, 128 and so on.
 */
#include "engine/stop_request.h"

bool StopRequest::poll() {
    if (!stop && callback != nullptr && callback(state) != 0) stop = true;
    return stop;
}

int StopRequest::pollFromSolver(void* self) {
    auto* request = static_cast<StopRequest*>(self);
    if (request->stop) return 1;
    if ((++request->polls & 63u) != 0) return 0;
    return request->poll() ? 1 : 0;
}
