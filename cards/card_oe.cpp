#include "cards/card_oe.h"

#include <algorithm>
#include <cstdint>
#include <deque>

Card_Lazy_OE::Card_Lazy_OE(VirtualSAT* solver, const std::vector<int>& lits, unsigned k)
    : VirtualCard(solver, static_cast<unsigned>(lits.size()), k), clause(lits) {
    const unsigned m = static_cast<unsigned>(std::min<uint64_t>(uint64_t(k) + 1, lits.size()));
    outputs = topOfInputs(m);
}

Card_Lazy_OE::Vars Card_Lazy_OE::topOfInputs(unsigned m) {
    Vars inputs;
    inputs.reserve(clause.size());
    for (int lit : clause) inputs.push_back(LazyVariable::fixed(lit));
    Vars sel = oe_4sel(inputs, m);
    sel.resize(std::min<size_t>(m, sel.size()));
    return sel;
}

int Card_Lazy_OE::atMost(unsigned k) {
    if (k >= clause.size()) return 0;
    if (k >= outputs.size()) {
        // Wider than the network was built for: select more inputs with a
        // new network (doubling, so that growing one step at a time builds
        // few networks) and keep the outputs already handed out.
        const size_t want = std::max<size_t>(size_t(k) + 1, 2 * outputs.size());
        const unsigned m = static_cast<unsigned>(std::min(want, clause.size()));
        Vars wider = topOfInputs(m);
        for (size_t i = outputs.size(); i < wider.size(); i++) outputs.push_back(wider[i]);
    }
    return -outputs[k]->get();
}

std::vector<int> Card_Lazy_OE::getClause() { return clause; }

// ---------------------------------------------------------------------------
// Comparators

Card_Lazy_OE::Vars Card_Lazy_OE::sort2(const Var& a, const Var& b) {
    Var c1 = newLazy();
    c1->addImplicant(a);
    c1->addImplicant(b);
    Var c2 = newLazy();
    c2->addImplicant(a, b);
    return {c1, c2};
}

Card_Lazy_OE::Var Card_Lazy_OE::top(const Var& a, const Var& b) {
    Var t = newLazy();
    t->addImplicant(a);
    t->addImplicant(b);
    return t;
}

Card_Lazy_OE::Var Card_Lazy_OE::top(const Var& a, const Var& b, const Var& c) {
    Var t = newLazy();
    t->addImplicant(a);
    t->addImplicant(b);
    t->addImplicant(c);
    return t;
}

Card_Lazy_OE::Var Card_Lazy_OE::orOf(const Var* v, size_t n) {
    Var t = newLazy();
    t->implicants.reserve(n);
    for (size_t i = 0; i < n; i++) t->addImplicant(v[i]);
    return t;
}

Card_Lazy_OE::Var Card_Lazy_OE::orVariable(const Vars& v) { return orOf(v.data(), v.size()); }

Card_Lazy_OE::Vars Card_Lazy_OE::select(Vars v, int k) {
    k = std::min<int>(k, static_cast<int>(v.size()));
    if (k <= 0) return {};
    if (k == 1) return {orVariable(v)};
    const size_t n = v.size();
    if (k == 2 && n == 2) return sort2(v[0], v[1]);
    if (k == 2 && n == 3) {
        Vars s = sort2(v[0], v[1]);
        Vars t = sort2(s[0], v[2]);
        return {t[0], top(s[1], t[1])};
    }
    if (k == 2) {
        Vars s = sort2(v[0], v[1]);
        Vars t = sort2(v[2], v[3]);
        Vars u = sort2(s[0], t[0]);
        return {u[0], top(s[1], t[1], u[1])};
    }
    if (k == 3 && n == 3) {
        Vars s = sort2(v[0], v[1]);
        Vars t = sort2(s[0], v[2]);
        Vars u = sort2(s[1], t[1]);
        return {t[0], u[0], u[1]};
    }
    if (k == 3) {
        Vars s = sort2(v[0], v[1]);
        Vars t = sort2(v[2], v[3]);
        Vars u = sort2(s[0], t[0]);
        Var w = top(s[1], t[1]);
        Vars x = sort2(w, u[1]);
        return {u[0], x[0], x[1]};
    }
    // k == 4: four elements.
    Vars s = sort2(v[0], v[1]);
    Vars t = sort2(v[2], v[3]);
    Vars u = sort2(s[0], t[0]);
    Vars w = sort2(s[1], t[1]);
    Vars x = sort2(w[0], u[1]);
    return {u[0], x[0], x[1], w[1]};
}

// ---------------------------------------------------------------------------
// Selection

Card_Lazy_OE::Vars Card_Lazy_OE::oe_4sel(const Vars& v, unsigned k) { return selectRange(v.data(), v.size(), k); }

namespace {

// One split of the selection: the four consecutive parts of a range and the
// number of outputs asked of each.
struct Split {
    const std::shared_ptr<LazyVariable>* base;
    size_t size[4];
    unsigned k;
    unsigned ki[4];
};

}  // namespace

// The first part of every split holds most of the inputs (all but three
// small parts when k is well below n), so selecting it is a long chain. The
// chain is walked with a loop: splits are recorded going down, and the parts
// are selected and merged coming back up, in the order a recursion would.
Card_Lazy_OE::Vars Card_Lazy_OE::selectRange(const Var* v, size_t n, unsigned k) {
    std::vector<Split> chain;
    Vars result;
    for (;;) {
        k = static_cast<unsigned>(std::min<size_t>(k, n));
        if (k == 0) break;
        if (n == 1) {
            result.push_back(v[0]);
            break;
        }
        if (k == 1) {
            result.push_back(orOf(v, n));
            break;
        }
        Split s;
        s.base = v;
        s.k = k;
        if (n < 8 || k == n) {
            s.size[1] = (n + 2) / 4;
            s.size[2] = (n + 1) / 4;
            s.size[3] = n / 4;
        } else {
            const unsigned r = k / 6;
            size_t p = 1;
            if (r != 0)
                do p *= 2;
                while (p <= r);
            if (n / 4 < p) p = k / 4;
            s.size[1] = s.size[2] = s.size[3] = p;
        }
        s.size[0] = n - s.size[1] - s.size[2] - s.size[3];
        for (int i = 0; i < 4; i++) s.ki[i] = static_cast<unsigned>(std::min<size_t>(s.size[i], k));
        chain.push_back(s);
        n = s.size[0];
        k = s.ki[0];
    }

    // Coming back up, the result of the level below is the first part's
    // selection; its first k0 elements enter the merge and the rest follows
    // the merge's outputs. The left-overs gathered along the chain stay in a
    // deque, so each level costs only what it adds.
    std::deque<Var> acc(result.begin(), result.end());
    while (!chain.empty()) {
        const Split s = chain.back();
        chain.pop_back();
        Vars r[4];
        const size_t k0 = std::min<size_t>(s.ki[0], acc.size());
        r[0].assign(acc.begin(), acc.begin() + k0);
        size_t offset = s.size[0];
        for (int i = 1; i < 4; i++) {
            r[i] = selectRange(s.base + offset, s.size[i], s.ki[i]);
            offset += s.size[i];
        }
        Vars m = oe_4merge(VarView(r[0], 0, s.ki[0], 1), VarView(r[1], 0, s.ki[1], 1),
                           VarView(r[2], 0, s.ki[2], 1), VarView(r[3], 0, s.ki[3], 1), static_cast<int>(s.k));
        acc.erase(acc.begin(), acc.begin() + k0);
        acc.insert(acc.begin(), m.begin(), m.end());
        for (int i = 1; i < 4; i++)
            acc.insert(acc.end(), r[i].begin() + std::min<size_t>(s.ki[i], r[i].size()), r[i].end());
    }
    return Vars(acc.begin(), acc.end());
}

// ---------------------------------------------------------------------------
// Merge

Card_Lazy_OE::Vars Card_Lazy_OE::oe_4merge(const VarView& a, const VarView& b, const VarView& c,
                                           const VarView& d, int k) {
    if (b.empty()) return Vars(a.begin(), a.end());
    if (a.size() == 1) {
        Vars u;
        for (const VarView* x : {&a, &b, &c, &d}) u.insert(u.end(), x->begin(), x->end());
        return select(std::move(u), k);
    }
    int h = 0, g = 0;
    for (const VarView* x : {&a, &b, &c, &d}) {
        h += static_cast<int>(x->size() / 2);
        g += static_cast<int>((x->size() + 1) / 2);
    }
    const int kEven = std::min(k / 2, h);
    const int kOdd = std::min(k / 2 + 2, g);
    // The odd side takes the 1st, 3rd, ... elements of each view, the even
    // side the 2nd, 4th, ...; both stay within the views' own bounds.
    Vars odd = oe_4merge(a.even(), b.even(), c.even(), d.even(), kOdd);
    Vars even = oe_4merge(a.odd(), b.odd(), c.odd(), d.odd(), kEven);
    Vars z = oe_4combine(VarView(odd, 0, static_cast<unsigned>(kOdd), 1),
                         VarView(even, 0, static_cast<unsigned>(kEven), 1), k);
    z.insert(z.end(), odd.begin() + std::min<size_t>(kOdd, odd.size()), odd.end());
    z.insert(z.end(), even.begin() + std::min<size_t>(kEven, even.size()), even.end());
    return z;
}

Card_Lazy_OE::Vars Card_Lazy_OE::oe_4combine(const VarView& x, const VarView& y, int k) {
    Vars z;
    for (int j = 0; j < k; j++) z.push_back(newLazy());
    auto add1 = [&](int j, const Var& m) {
        if (j < k) z[j]->addImplicant(m);
    };
    auto add2 = [&](int j, const Var& m1, const Var& m2) {
        if (j < k) z[j]->addImplicant(m1, m2);
    };
    const int nx = static_cast<int>(x.size());
    const int ny = static_cast<int>(y.size());
    for (int i = 0; i < ny; i++) add1(2 * i + 1, y[i]);
    for (int i = 0; i + 2 < nx; i++) add1(2 * i + 1, x[i + 2]);
    if (nx >= 2) {
        add1(1, x[1]);
        for (int i = 1; i < std::min(ny + 1, nx - 1); i++) add2(2 * i + 1, y[i - 1], x[i + 1]);
    }
    if (nx >= 1) add1(0, x[0]);
    for (int i = 1; i < std::min(ny + 1, nx); i++) add2(2 * i, y[i - 1], x[i]);
    if (nx >= 3) {
        add1(2, x[2]);
        for (int i = 2; i < std::min(ny + 2, nx - 1); i++) add2(2 * i, y[i - 2], x[i + 1]);
    }
    return z;
}
