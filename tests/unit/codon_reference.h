// The brute-force reference of the codon passes (explicit recursion over the
// 273 states of every cell), the local matches it defines, and the rescoring
// of two aligned strings, shared by the unit tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seq/codon_dp.h"

namespace codonref {

using namespace seq;

// The recurrences of the codon passes, each value a function of its cell and
// state computed by recursion with a memo, in the plainest form: T the value
// of a state, H and V the gap values along a row and down a column, EX and
// EY the whole-codon gaps. In the local form each value carries the cell
// its match starts from, ties broken as the passes break them.
class CodonReference {
 public:
  struct Value {
    int64_t v;
    uint64_t start;
  };
  static constexpr uint64_t kNoStart = UINT64_MAX;

  CodonReference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, const IntMatrix& im, bool local)
      : x_(x), y_(y), im_(im), local_(local), nx_(static_cast<long>(x.size())), ny_(static_cast<long>(y.size())) {
    const size_t cells = static_cast<size_t>((nx_ + 1) * (ny_ + 1));
    for (auto* m : {&T_, &H_, &V_}) m->assign(cells * TotCosts, kUnknown);
    for (auto* m : {&EX_, &EY_}) m->assign(cells, kUnknown);
  }

  static uint64_t code(long c, long r) { return static_cast<uint64_t>(r) << 32 | static_cast<uint64_t>(c); }

  Value T(long c, long r, int s) {
    Value& memo = T_[index(c, r) * TotCosts + s];
    if (memo.v != kUnknown.v) return memo;
    const int64_t F = im_.FixedDel, I = im_.IncDel;
    if (c == 0 || r == 0) {
      const long k = c + r;
      if (s != Cost0) return memo = Value{CODON_MIN, kNoStart};
      return memo = Value{local_ || k == 0 ? 0 : F + (k - 1) * I, code(c, r)};
    }
    const Value h = H(c, r, s), vg = V(c, r, s);
    Value v = vg.v > h.v ? vg : h;
    auto offer = [&v](Value w) {
      if (w.v > v.v) v = w;
    };
    const int a = x_[c - 1], b = y_[r - 1];
    if (a < 4 && b < 4) {
      const int p = 4 * b + a;
      if (s == Cost1 + p) offer(T(c - 1, r - 1, Cost0));
      if (s >= Cost2 && (s - Cost2) % 16 == p) offer(T(c - 1, r - 1, Cost1 + (s - Cost2) / 16));
      if (s == Cost0) {
        Value best{CODON_MIN, kNoStart};
        for (int p1 = 0; p1 < 16; p1++)
          for (int p2 = 0; p2 < 16; p2++) {
            int cx = 16 * (p1 & 3) + 4 * (p2 & 3) + a, cy = 16 * (p1 >> 2) + 4 * (p2 >> 2) + b;
            Value d = T(c - 1, r - 1, Cost2 + 16 * p1 + p2);
            if (d.v + im_.similarity[cx][cy] > best.v) best = Value{d.v + im_.similarity[cx][cy], d.start};
          }
        offer(best);
      }
    } else if (s == Cost0) {
      Value best{CODON_MIN, kNoStart};
      for (int k = 0; k < 256; k++) {
        Value d = T(c - 1, r - 1, Cost2 + k);
        if (d.v > best.v) best = d;
      }
      offer(best);
    }
    if (s == Cost0) {
      auto less = [](Value e, int64_t cost) { return Value{e.v - cost, e.start}; };
      offer(less(EX(r - 1, c), I));
      if (r >= 2) offer(less(EX(r - 2, c), 2 * I));
      offer(less(EY(r, c - 1), I));
      if (c >= 2) offer(less(EY(r, c - 2), 2 * I));
      if (local_ && v.v < 0) v = Value{0, code(c, r)};
    }
    return memo = v;
  }

 private:
  static constexpr Value kUnknown{INT64_MAX, 0};
  size_t index(long c, long r) const { return static_cast<size_t>(r * (nx_ + 1) + c); }

  // A gap that opens from `from` unless extending `running` does as well.
  static Value gap(Value from, Value running, int64_t F, int64_t I) {
    return running.v + I >= from.v + F ? Value{running.v + I, running.start} : Value{from.v + F, from.start};
  }
  Value H(long c, long r, int s) {
    if (c == 0) return Value{CODON_MIN, kNoStart};
    Value& memo = H_[index(c, r) * TotCosts + s];
    if (memo.v == kUnknown.v) memo = gap(T(c - 1, r, s), H(c - 1, r, s), im_.FixedDel, im_.IncDel);
    return memo;
  }
  Value V(long c, long r, int s) {
    if (r == 0) return Value{CODON_MIN, kNoStart};
    Value& memo = V_[index(c, r) * TotCosts + s];
    if (memo.v == kUnknown.v) memo = gap(T(c, r - 1, s), V(c, r - 1, s), im_.FixedDel, im_.IncDel);
    return memo;
  }
  Value EX(long r, long c) {
    if (c < 3) return Value{CODON_MIN, kNoStart};
    Value& memo = EX_[index(c, r)];
    if (memo.v == kUnknown.v) {
      memo = gap(T(c - 3, r, Cost0), EX(r, c - 3), im_.FixedDel, im_.IncDel);
      memo.v += 2 * im_.IncDel;
    }
    return memo;
  }
  Value EY(long r, long c) {
    if (r < 3) return Value{CODON_MIN, kNoStart};
    Value& memo = EY_[index(c, r)];
    if (memo.v == kUnknown.v) {
      memo = gap(T(c, r - 3, Cost0), EY(r - 3, c), im_.FixedDel, im_.IncDel);
      memo.v += 2 * im_.IncDel;
    }
    return memo;
  }

  const std::vector<uint8_t>&x_, &y_;
  const IntMatrix& im_;
  bool local_;
  long nx_, ny_;
  std::vector<Value> T_, H_, V_, EX_, EY_;
};

// The local matches as the cells define them, taken row by row: a start
// becomes a match where one of its cells first reaches the threshold (the
// goal, or with goal < 0 a threshold that rises to every new best value),
// and keeps the first cell with its best value.
inline std::vector<CodonMatch> reference_matches(CodonReference& ref, long nx, long ny, const IntMatrix& im, double goal) {
  const bool best_only = goal < 0;
  int64_t threshold = best_only ? 0 : static_cast<int64_t>(std::rint(goal * static_cast<double>(im.Factor)));
  std::vector<CodonMatch> made;
  std::map<uint64_t, size_t> of_start;
  for (long r = 1; r <= ny; r++)
    for (long c = 1; c <= nx; c++) {
      const CodonReference::Value v = ref.T(c, r, Cost0);
      if (v.v < threshold) continue;
      auto [it, fresh] = of_start.try_emplace(v.start, made.size());
      const int32_t sc = static_cast<int32_t>(v.start & 0xFFFFFFFF), sr = static_cast<int32_t>(v.start >> 32);
      if (fresh) made.push_back(CodonMatch{0, sc, sc, sr, sr});
      CodonMatch& m = made[it->second];
      if (v.v > m.cost) m = CodonMatch{v.v, sc, static_cast<int32_t>(c), sr, static_cast<int32_t>(r)};
      if (best_only) threshold = std::max(threshold, v.v);
    }
  if (!best_only || made.empty()) return made;
  for (const CodonMatch& m : made)
    if (m.cost == threshold) return {m};
  return {};
}

// The scaled score of two aligned strings read as the codon passes read
// them: base pairs grouped three by three into codon pairs (an X only in
// the third), every run of "_" one gap, and "-" marking the unscored part of
// a codon that a whole-codon gap cuts, the one or two bases beside it free.
// None when the strings do not hold the two sequences or break those rules.
inline std::optional<int64_t> rescore(const std::string& s1, const std::string& s2, const std::string& x,
                                      const std::string& y, const IntMatrix& im) {
  std::string gx, gy;
  for (size_t j = 0; j < s1.size(); j++) {
    if (s1[j] != '_' && s1[j] != '-') gx += s1[j];
    if (s2[j] != '_' && s2[j] != '-') gy += s2[j];
  }
  if (gx != x || gy != y) return std::nullopt;
  int64_t total = 0;
  int run_side = 0;  // 1: x against gaps, 2: y against gaps
  long run_len = 0;
  auto close_run = [&] {
    if (run_side != 0) total += im.FixedDel + (run_len - 1) * im.IncDel;
    run_side = 0;
    run_len = 0;
  };
  auto extend_run = [&](int side) {
    if (run_side != side) close_run();
    run_side = side;
    run_len++;
  };
  std::vector<std::pair<int, int>> pending;
  for (size_t j = 0; j < s1.size(); j++) {
    if (s1[j] == '-' || s2[j] == '-') {
      if (!pending.empty()) return std::nullopt;  // a cut codon inside a codon pair
      const int side = s2[j] == '-' ? 1 : 2;
      long cut = 0;
      while (j < s1.size() && (side == 1 ? s2[j] : s1[j]) == '-') extend_run(side), cut++, j++;
      close_run();
      j += static_cast<size_t>(3 - cut) - 1;  // the free bases beside the cut
      continue;
    }
    if (s2[j] == '_') {
      extend_run(1);
      continue;
    }
    if (s1[j] == '_') {
      extend_run(2);
      continue;
    }
    close_run();
    pending.emplace_back(CodonBaseCode(s1[j]), CodonBaseCode(s2[j]));
    if (pending.size() < 3) {
      // An X only ends a codon.
      if (pending.back().first >= 4 || pending.back().second >= 4) return std::nullopt;
      continue;
    }
    const auto& [a3, b3] = pending[2];
    if (a3 < 4 && b3 < 4) {
      int cx = 16 * pending[0].first + 4 * pending[1].first + a3;
      int cy = 16 * pending[0].second + 4 * pending[1].second + b3;
      total += im.similarity[cx][cy];
    }
    pending.clear();
  }
  close_run();
  if (!pending.empty()) return std::nullopt;  // a codon pair left open
  return total;
}

}  // namespace codonref
