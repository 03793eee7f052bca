// Value types of the Arvok SAT solver: variables, literals, truth values and
// the per-variable record of the assignment.
#pragma once

#include <cstdint>

#include "arvok/core/Containers.h"

namespace Arvok {

// Variables are indices from 0 in creation order.
typedef int Var;
constexpr Var varUndef = -1;

// A literal is 2*v + s, s = 1 for the negative literal, so the two literals
// of a variable are adjacent and index per-literal arrays directly.
struct Lit {
    int x;
    bool operator==(Lit p) const { return x == p.x; }
    bool operator!=(Lit p) const { return x != p.x; }
    bool operator<(Lit p) const { return x < p.x; }
};

inline Lit mkLit(Var var, bool sign = false) { return Lit{var + var + int(sign)}; }
inline Lit operator~(Lit p) { return Lit{p.x ^ 1}; }
inline Lit operator^(Lit p, bool b) { return Lit{p.x ^ int(b)}; }
inline bool sign(Lit p) { return p.x & 1; }
inline int var(Lit p) { return p.x >> 1; }
inline int toInt(Lit p) { return p.x; }
inline Lit toLit(int i) { return Lit{i}; }
inline int toInt(int i) { return i; }  // lets OccLists index by plain ints too

constexpr Lit litUndef = {-2};
constexpr Lit litError = {-1};

// Signed DIMACS form of a literal: v + 1, negated for the negative literal.
inline int toDimacs(Lit p) { return sign(p) ? -(var(p) + 1) : var(p) + 1; }

// Three-valued truth value in one byte: 0 true, 1 false, 2 undefined.
// XOR with a sign can turn 2 into 3, so every byte with bit 1 set reads as
// undefined.
class lbool {
    uint8_t value;

public:
    constexpr explicit lbool(uint8_t v) : value(v) {}
    constexpr lbool() : value(0) {}
    constexpr explicit lbool(bool x) : value(!x) {}

    bool operator==(lbool b) const {
        return (b.value & 2) ? (value & 2) != 0 : (!(value & 2) && value == b.value);
    }
    bool operator!=(lbool b) const { return !(*this == b); }
    lbool operator^(bool b) const { return lbool(uint8_t(value ^ uint8_t(b))); }

    uint8_t raw() const { return value; }
    friend int toInt(lbool l);
    friend lbool toLbool(int v);
};
inline int toInt(lbool l) { return l.value; }
inline lbool toLbool(int v) { return lbool(uint8_t(v)); }

constexpr lbool lTrue = lbool(uint8_t(0));
constexpr lbool lFalse = lbool(uint8_t(1));
constexpr lbool lUndef = lbool(uint8_t(2));

// Word offset of a clause record in the clause arena.
typedef uint32_t ClauseRef;
constexpr ClauseRef clauseRefUndef = 0xFFFFFFFFu;

// Why and where a variable got its value.
struct VarInfo {
    ClauseRef reason;  // implying clause, clauseRefUndef for decisions and bare units
    int level;         // decision level of the assignment
};
inline VarInfo mkVarData(ClauseRef cr, int l) { return VarInfo{cr, l}; }

}  // namespace Arvok
