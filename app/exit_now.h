// exitNow: ends the process at once, without waiting for its memory to be
// released.
//
// When a process ends, the last of its threads to end releases all of its
// memory, at that thread's priority. The weighted race runs its threads at a
// lowered priority (engine/branch_and_bound_race.h), so on a busy machine
// an interrupted run took a second or more to end after its answer was
// written, releasing a hundred megabytes at a niced thread's share of a
// processor. exitNow first starts a keeper: a child that shares the
// address space (clone with CLONE_VM), closes its copies of the files and
// ends once the process has ended. The process's threads then end without
// releasing anything, and the keeper releases the memory afterwards, at the
// priority of the thread that called exitNow, while whoever waits for the
// process already has its status. Async-signal-safe; when the keeper cannot
// be started, the process ends as _exit ends it.
#pragma once

[[noreturn]] void exitNow(int status);
