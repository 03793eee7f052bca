// The option registry: typed, named, process-wide options that act as the
// defaults of every solver constructed afterwards.
//
// Each option object registers itself in one global list when it is
// constructed.  parse() reads one command-line argument of the forms
// "-name=value" (int, double), "-name" / "-no-name" (bool); a value outside
// the option's range prints an error on standard error and ends the process
// with status 1.  help() prints the option's usage line on standard error.
//
// Example (a program that lets the user tune the solver):
//
//     Arvok::setUsageHelp("USAGE: %s [options] <input-file>\n");
//     Arvok::parseOptions(argc, argv, true);   // consumes the options it knows
//     Arvok::Solver s;                          // built with the parsed values
#pragma once

#include <cstdint>
#include <limits>

#include "arvok/core/Containers.h"

namespace Arvok {

class Option {
public:
    const char* name;         // command-line name without the leading '-'
    const char* description;  // help text
    const char* category;     // group label
    const char* typeName;     // "<int32>", "<bool>" or "<double>"

    Option(const char* name, const char* description, const char* category, const char* typeName);
    virtual ~Option() {}
    // True when `text` names this option and its value was applied.
    virtual bool parse(const char* text) = 0;
    virtual void help(bool verbose = false) = 0;

    // The process-wide list, in construction order.
    static vec<Option*>& getOptionList();
};

struct IntRange {
    int32_t begin;
    int32_t end;
    IntRange(int32_t b, int32_t e) : begin(b), end(e) {}
};

struct DoubleRange {
    double begin;
    double end;
    bool beginInclusive;
    bool endInclusive;
    DoubleRange(double b, bool bi, double e, bool ei) : begin(b), end(e), beginInclusive(bi), endInclusive(ei) {}
};

class IntOption : public Option {
public:
    IntRange range;
    int32_t value;

    IntOption(const char* category, const char* name, const char* description, int32_t def,
              IntRange range = IntRange(INT32_MIN, INT32_MAX));
    operator int32_t() const { return value; }
    IntOption& operator=(int32_t x) { value = x; return *this; }
    bool parse(const char* text) override;
    void help(bool verbose = false) override;
};

class BoolOption : public Option {
public:
    bool value;

    BoolOption(const char* category, const char* name, const char* description, bool def);
    operator bool() const { return value; }
    BoolOption& operator=(bool b) { value = b; return *this; }
    bool parse(const char* text) override;
    void help(bool verbose = false) override;
};

class DoubleOption : public Option {
public:
    DoubleRange range;
    double value;

    DoubleOption(const char* category, const char* name, const char* description, double def,
                 DoubleRange range = DoubleRange(-std::numeric_limits<double>::infinity(), false,
                                                     std::numeric_limits<double>::infinity(), false));
    operator double() const { return value; }
    DoubleOption& operator=(double x) { value = x; return *this; }
    bool parse(const char* text) override;
    void help(bool verbose = false) override;
};

// Command-line front end over the registry (for programs that embed the solver).
//
// parseOptions walks argv[1..argc-1]: "--help" and "--help-verb" print the
// usage and exit 0; an argument some option accepts is consumed; with strict
// set, any other argument beginning with '-' is an error ("ERROR! Unknown
// flag ...", exit status 1).  The remaining arguments are compacted to the
// front of argv and argc is updated.
void setUsageHelp(const char* usage);  // printf format with one %s (the program name)
void parseOptions(int& argc, char** argv, bool strict = false);
// Prints the usage line and every option's help line, grouped by category in
// registration order, on standard error, then exits with status 0.
[[noreturn]] void printUsageAndExit(int argc, char** argv, bool verbose = false);

// The solver's options, in registration order.
extern DoubleOption opt_K;
extern DoubleOption opt_R;
extern IntOption opt_szLBDQueue;
extern IntOption opt_szTrailQueue;
extern IntOption opt_firstReduceDB;
extern IntOption opt_incReduceDB;
extern IntOption opt_specialIncReduceDB;
extern IntOption opt_minLBDFrozenClause;
extern BoolOption opt_chanseok;
extern IntOption opt_co;
extern IntOption opt_minSizeMinimizingClause;
extern IntOption opt_minLBDMinimizingClause;
extern BoolOption opt_lcm;
extern BoolOption opt_lcmUpdate;
extern DoubleOption opt_varDecay;
extern DoubleOption opt_maxVarDecay;
extern DoubleOption opt_claDecay;
extern DoubleOption opt_rndFreq;
extern DoubleOption opt_rndSeed;
extern IntOption opt_ccminMode;
extern IntOption opt_phaseSaving;
extern BoolOption opt_rndInit;
extern DoubleOption opt_gcFrac;
extern BoolOption opt_gr;
extern BoolOption opt_luby;
extern DoubleOption opt_rinc;
extern IntOption opt_lubyFactor;
extern IntOption opt_phaseRestart;
extern BoolOption opt_fixPhaseRestart;
extern BoolOption opt_adapt;
extern BoolOption opt_forceunsat;

}  // namespace Arvok
