// The probabilistic-automaton built-ins' inputs and results.
#include "automaton_args.h"

#include <cmath>

#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

// A LISTNUM holds its count itself; a LIST holds an EXPSEQ whose length includes one header slot,
// hence the minus one.
long list_count(ALGEB x) { return ID(x) == LISTNUM ? LISTNUMLEN(x) : LENGTH(S(x, 1)) - 1; }

void ReadSymbols(ALGEB v, long L, SymbolErrors errors, std::vector<int>& out) {
  long n = list_count(v);
  // out is sized to n before any element is checked, so an error part-way leaves it partly filled.
  ScratchAssign(out, static_cast<size_t>(n));
  if (ID(v) == LISTNUM) {
    const double* x = LISTNUMdata(v);
    for (long t = 0; t < n; t++) {
      // Written so that a value out of every range fails before its conversion.
      if (!(x[t] >= 1 && x[t] <= static_cast<double>(L)) || x[t] != std::rint(x[t]))
        userror("invalid value in first argument");
      // The check above leaves only whole values in 1..L, so the cast is exact: with L = 4, 4.0
      // becomes symbol 3.
      out[static_cast<size_t>(t)] = static_cast<int>(x[t]) - 1;
    }
    return;
  }
  ALGEB elems = S(v, 1);
  for (long t = 0; t < n; t++) {
    ALGEB e = S(elems, t + 1);
    if (!integer(e)) userror("invalid first argument");
    long k = intvalue(e);
    // Training names the offending element through userror2; Decoding gets the general range
    // message.
    if (k < 1 || k > L) {
      if (errors == SymbolErrors::Training) userror2(e, "is an invalid value in the first argument");
      userror("invalid range of first argument");
    }
    out[static_cast<size_t>(t)] = static_cast<int>(k - 1);
  }
}

std::vector<double> ReadStateValues(ALGEB v, long m, const char* length_msg) {
  if (list_count(v) != m) userror(length_msg);
  std::vector<double> s = Scratch<double>(static_cast<size_t>(m));
  // LISTNUM values are read straight from its data; each LIST element goes through DBL.
  for (long i = 0; i < m; i++) s[static_cast<size_t>(i)] = ID(v) == LISTNUM ? LISTNUMdata(v)[i] : DBL(S(S(v, 1), i + 1));
  return s;
}

// Any value of Backtracking other than the false name counts as wanted.
bool BacktrackingWanted() { return NAMEVALUE(naminstall("Backtracking")) != ininame[ININfalse]; }

ALGEB DecodingResult(const std::vector<int>& path, double score) {
  long n = static_cast<long>(path.size());
  // Slot t + 1 takes state path[t] + 1, so the path {0, 2} becomes [1, 3] and the result [[1, 3],
  // score].
  ALGEB states = Newl1(static_cast<unsigned long>(n + 1), EXPSEQ);
  for (long t = 0; t < n; t++) S(states, t + 1) = MakeImm(path[static_cast<size_t>(t)] + 1);
  ALGEB list = New2(LIST, states);
  return New2(LIST, New3(EXPSEQ, list, NewNumber(score)));
}

}  // namespace seq
