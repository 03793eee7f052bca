// Kortu::Chrono: a named wall-clock stopwatch.
//
// A stopwatch starts when it is created. tac() and tacSec() read the time
// elapsed since the last tic() (microseconds, whole seconds); pause() banks
// the running stretch and freezes the readings until the next tic(), which
// restarts from zero.
//
// A stopwatch with a non-empty name and printOnDestroy set writes one line on
// standard output when it is destroyed:
//
//   { Kortu::Chrono total("c Total time", true); ... }   // "c Total time: 2.31452 sec"
//
// The unit is chosen by size: below 1000 us in "µs", below one second in
// "ms", otherwise "sec", with the stream's default formatting for doubles.
// Readings come from gettimeofday; seconds and microseconds are combined
// without normalisation. A stopwatch is used by one thread.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

namespace Kortu {

class Chrono {
public:
    Chrono() : printOnDestroy_(false) { now(startTime_); }
    explicit Chrono(std::string name, bool printOnDestroy = true)
        : name_(std::move(name)), printOnDestroy_(printOnDestroy) {
        now(startTime_);
    }
    Chrono(const Chrono&) = delete;
    Chrono& operator=(const Chrono&) = delete;

    ~Chrono() {
        if (name_.empty() || !printOnDestroy_) return;
        const double t = paused_ ? static_cast<double>(accumulatedUs_) : static_cast<double>(tac());
        std::cout << line(name_, t) << std::endl;
    }

    // Restarts from zero and resumes.
    void tic() {
        accumulatedUs_ = 0;
        accumulatedSec_ = 0;
        paused_ = false;
        now(startTime_);
    }

    // Banks the running stretch; a second pause before tic() changes nothing.
    void pause() {
        if (paused_) return;
        now(endTime_);
        accumulatedSec_ += endTime_.sec - startTime_.sec;
        accumulatedUs_ += elapsedUs(startTime_, endTime_);
        paused_ = true;
    }

    // Elapsed microseconds (the banked value while paused).
    int64_t tac() {
        if (paused_) return accumulatedUs_;
        now(endTime_);
        return elapsedUs(startTime_, endTime_) + accumulatedUs_;
    }

    // Elapsed whole seconds, from the seconds parts of the readings only.
    int64_t tacSec() {
        if (paused_) return accumulatedSec_;
        now(endTime_);
        return endTime_.sec - startTime_.sec + accumulatedSec_;
    }

    bool isPaused() const { return paused_; }
    const std::string& name() const { return name_; }

    // The line the destructor prints for a stopwatch `name` that measured
    // `us` microseconds (without the line end).
    static std::string line(const std::string& name, double us) {
        std::ostringstream out;
        out << name << ": ";
        if (us < 1000)
            out << us << " \xC2\xB5s";
        else if (us < 1000000)
            out << us / 1000 << " ms";
        else
            out << us / 1000000 << " sec";
        return out.str();
    }

private:
    struct Reading {
        int64_t sec = 0;
        int64_t usec = 0;
    };

    void now(Reading& r) {
        struct timeval tv;
        gettimeofday(&tv, &timeZone_);
        r.sec = tv.tv_sec;
        r.usec = tv.tv_usec;
    }
    static int64_t elapsedUs(const Reading& from, const Reading& to) {
        return (to.sec - from.sec) * 1000000 + to.usec - from.usec;
    }

    std::string name_;
    Reading startTime_;
    Reading endTime_;
    struct timezone timeZone_{};  // second argument of gettimeofday, never read
    int64_t accumulatedUs_ = 0;
    int64_t accumulatedSec_ = 0;
    bool paused_ = false;
    bool printOnDestroy_;
};

}  // namespace Kortu
