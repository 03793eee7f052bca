// HardClauseRecord: the hard clauses of the input file as the reader gave
// them, kept for the branch-and-bound search (engine/branch_and_bound.h),
// which works on the file's clauses rather than on the engine's rewriting of
// them. Only small instances are searched that way, so the record stops
// keeping clauses (and frees them) once they hold more than a fixed number of
// literals; `complete()` then says false.
#pragma once

#include <cstdint>
#include <vector>

class HardClauseRecord {
public:
    static constexpr size_t kLiteralLimit = 4000000;

    void add(const std::vector<int>& lits) {
        if (overflowed_) return;
        if (lits_.size() + lits.size() > kLiteralLimit) {
            overflowed_ = true;
            std::vector<int>().swap(lits_);
            std::vector<uint32_t>{0}.swap(starts_);
            return;
        }
        lits_.insert(lits_.end(), lits.begin(), lits.end());
        starts_.push_back(static_cast<uint32_t>(lits_.size()));
    }

    bool complete() const { return !overflowed_; }
    size_t size() const { return starts_.size() - 1; }
    size_t literals() const { return lits_.size(); }
    // Clause c is [begin(c), end(c)).
    const int* begin(size_t c) const { return lits_.data() + starts_[c]; }
    const int* end(size_t c) const { return lits_.data() + starts_[c + 1]; }

private:
    bool overflowed_ = false;
    std::vector<int> lits_;
    std::vector<uint32_t> starts_{0};
};
