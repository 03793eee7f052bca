// Kortu::View<T>: a read-only strided window over a std::vector<T>.
//
// The view holds the positions begin, begin + step, begin + 2*step, ... that
// lie below both the vector's size and `end` (4294967295 = up to the end of the
// vector). The vector is not owned and must outlive the view; the view reads
// the vector at access time, so it sees later writes to existing elements.
//
//   std::vector<int> v{10, 11, 12, 13, 14};
//   Kortu::View<int> odd(v, 1, Kortu::View<int>::npos, 2);   // 11, 13
//   odd.size() == 2; odd[1] == 13;
//
// even() and odd() split a view into its elements at even and odd indices,
// which is how a merging network divides its inputs.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

namespace Kortu {

template <typename T>
class View {
public:
    static constexpr unsigned npos = 4294967295u;

    explicit View(const std::vector<T>& vec, unsigned begin = 0, unsigned end = npos, unsigned step = 1)
        : vec_(&vec), begin_(begin), end_(end), step_(step == 0 ? 1 : step) {}

    // Number of elements: with n = min(vector size, end) - begin, 0 when n <= 0
    // and (n - 1) / step + 1 otherwise.
    unsigned size() const {
        const long long limit = static_cast<long long>(vec_->size()) < static_cast<long long>(end_)
                                    ? static_cast<long long>(vec_->size())
                                    : static_cast<long long>(end_);
        const long long n = limit - static_cast<long long>(begin_);
        if (n <= 0) return 0;
        return static_cast<unsigned>((n - 1) / step_ + 1);
    }
    bool empty() const { return size() == 0; }

    // The i-th element of the view (i < size()).
    const T& operator[](unsigned i) const { return (*vec_)[begin_ + static_cast<size_t>(i) * step_]; }

    // The elements at even indices (0, 2, ...) and at odd indices (1, 3, ...).
    View even() const { return View(*vec_, begin_, end_, step_ * 2); }
    View odd() const { return View(*vec_, begin_ + step_, end_, step_ * 2); }

    unsigned first() const { return begin_; }
    unsigned last() const { return end_; }
    unsigned step() const { return step_; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator(const View* view, unsigned i) : view_(view), i_(i) {}
        reference operator*() const { return (*view_)[i_]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++i_; return old; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
    private:
        const View* view_;
        unsigned i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    const std::vector<T>* vec_;
    unsigned begin_;
    unsigned end_;
    unsigned step_;
};

}  // namespace Kortu
