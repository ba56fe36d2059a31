// Small operations on values that the evaluator, the built-ins and many
// algorithms share: operands of expressions, identity and containment
// searches, length and size measures, sorting, array construction and case
// conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "kernel/object.h"

namespace interp {

using kernel::ALGEB;
using kernel::WORD;

// ---- operands ------------------------------------------------------------------
// The number of operands of f.
long numterms(ALGEB f);
// Operand i of f (0: the head of a call or table reference); i is not checked.
ALGEB op1(long i, ALGEB f);
// Operand lo, or the sequence of operands lo..hi, of f (built-in 63).
ALGEB op(long lo, long hi, ALGEB f);
// A new EXPSEQ of the arguments of the FUNCTION f.
ALGEB ExpseqFromFun(ALGEB f);
// Whether f is a SUM (PROD) of at least two terms (factors).
bool addition(ALGEB f);
bool multiplication(ALGEB f);
// Term (factor) i of such a SUM (PROD), else f itself.
ALGEB mterm(long i, ALGEB f);
ALGEB fact(long i, ALGEB f);

// ---- searches ------------------------------------------------------------------
// Position of x by identity in s (an EXPSEQ or FUNCTION), or 0.
long member(ALGEB s, ALGEB x);
// 1 when f contains a part Equal to x (built-in 153).
int has(ALGEB f, ALGEB x);
// 1 when f contains a part of the given kind.
int hasid(ALGEB f, WORD kind);

// ---- measures ------------------------------------------------------------------
// Characters of a string or name, 7 for a Match, decimal digits of an
// integer, else the number of operands (built-in 112).
long length(ALGEB f);
// Words of f's object graph, a part reached twice counted twice (built-in 147).
long size(ALGEB f);

// ---- construction --------------------------------------------------------------
// The sorted list of the sort built-in's arguments g: a list and optionally
// an ordering (built-in 61).
ALGEB PelmarSort(ALGEB g);
// The array of the ranges (and initial value) t[i..] (built-in 58).
ALGEB CreateArray(ALGEB t, long i);
// A new string of the characters of the string or name f, case-converted.
ALGEB uppercase(ALGEB f);
ALGEB lowercase(ALGEB f);

// ---- walks over values that may contain themselves -----------------------------
// The composite objects (or pairs of objects) on the current path of a
// recursive walk, so that a value reached again below itself is noticed.
// Tracking starts past kUntrackedDepth levels: shallow walks, the common case,
// cost nothing, and a cycle is still caught one turn after that depth.
template <class Key, class Hash = std::hash<Key>>
class WalkPath {
 public:
  static constexpr long kUntrackedDepth = 32;

  // One level of the walk, for the lifetime of the object (errors included).
  class Step {
   public:
    Step(WalkPath& path, const Key& key) : path_(path), key_(key) {
      if (++path_.depth_ > kUntrackedDepth) {
        tracked_ = path_.on_path_.insert(key).second;
        repeated_ = !tracked_;
      }
    }
    ~Step() {
      if (tracked_) path_.on_path_.erase(key_);
      --path_.depth_;
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    // Whether the key was already on the path: the walk has come round.
    bool repeated() const { return repeated_; }

   private:
    WalkPath& path_;
    Key key_;
    bool tracked_ = false;
    bool repeated_ = false;
  };

 private:
  long depth_ = 0;
  std::unordered_set<Key, Hash> on_path_;
};

}  // namespace interp
