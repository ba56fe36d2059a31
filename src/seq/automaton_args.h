// What the probabilistic-automaton built-ins share at the language's edge:
// their limits, the input strings of symbols, the per-state vectors, the
// language variable Backtracking and the [path, score] result.
//
// States and symbols are numbered from 1 in the language and from 0 inside.
#pragma once

#include <vector>

#include "kernel/object.h"

namespace seq {

constexpr int MAXSTATES = 1000;          // states of an automaton
constexpr long MAXINPUT = 1000000;       // symbols of one input string
constexpr long MAXAREAC = 5000000;       // scores kept for recovering one path
constexpr long MAXTRANSITIONS = 200000;  // listed transitions, of which MAXTRANSITIONS - 1 usable

// The number of elements of a LIST or LISTNUM.
long list_count(kernel::ALGEB x);

// How a decoder and the trainer word a bad symbol.
enum class SymbolErrors {
  Decoding,  // out of range: "invalid range of first argument"
  Training,  // out of range: the element "is an invalid value in the first argument"
};

// The symbols (0-based) of the input v, a LIST of integral numbers or a
// LISTNUM, each in 1..L. A list element that is not an integral number is
// "invalid first argument"; a LISTNUM element that is not integral or out of
// range is "invalid value in first argument".
void ReadSymbols(kernel::ALGEB v, long L, SymbolErrors errors, std::vector<int>& out);

// The m numbers of a LIST or LISTNUM; another count is length_msg. A
// non-number fails in its conversion.
std::vector<double> ReadStateValues(kernel::ALGEB v, long m, const char* length_msg);

// False only while the language variable Backtracking holds false.
bool BacktrackingWanted();

// The decoders' result [path, score], the path given 0-based (empty without
// a path).
kernel::ALGEB DecodingResult(const std::vector<int>& path, double score);

}  // namespace seq
