// The distribution of changes over groups (see tpidistr.h).
#include "algo/tpidistr.h"

#include <cstdint>
#include <cstdio>

#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/workstore.h"

namespace algo {

double TPIStateCount(const long m[4]) {
  const double E = static_cast<double>(m[0]), I = static_cast<double>(m[1]), H = static_cast<double>(m[2]),
               G = static_cast<double>(m[3]);
  double S = -E * E * E + (4 * G + 7) * E * E + (6 * H * H - 6 * H - 18 - 16 * G - 12 * G * H) * E + 4 * I * I * I -
             (12 * G + 12) * I * I + (12 * G + 12 * H - 12 * H * H + 8 + 24 * G * H) * I +
             12 * (H + 1) * (2 - H + 2 * G);
  return (E + 1) * S / 24;
}

namespace {

template <class T>
T* working_array(long count) {
  return static_cast<T*>(WorkingStorage(static_cast<size_t>(count) * sizeof(T)));
}

// The numbers of the states, in lexicographic order of (i1, i2, i3, i4)
// (i1 slowest): INDEX(s) = Start_i3[Start_i2[Start_i1[i1] + i2 - i1] + i3 - i2] + i4 - i3,
// where Start_i1 numbers the pairs (i1, i2), Start_i2 the triples
// (i1, i2, i3) and Start_i3 gives the number of the state (i1, i2, i3, i3).
class StateNumbering {
 public:
  explicit StateNumbering(const long m[4]) {
    long pairs = 0, triples = 0;
    for (long i1 = 0; i1 <= m[0]; i1++) {
      pairs += m[1] - i1 + 1;
      for (long i2 = i1; i2 <= m[1]; i2++) triples += m[2] - i2 + 1;
    }
    Start_i1 = working_array<int32_t>(m[0] + 2);
    Start_i2 = working_array<int32_t>(pairs + 1);
    Start_i3 = working_array<int32_t>(triples + 1);
    int32_t p = 0, t = 0, s = 0;
    for (long i1 = 0; i1 <= m[0]; i1++) {
      Start_i1[i1] = p;
      for (long i2 = i1; i2 <= m[1]; i2++) {
        Start_i2[p++] = t;
        for (long i3 = i2; i3 <= m[2]; i3++) {
          Start_i3[t++] = s;
          s += static_cast<int32_t>(m[3] - i3 + 1);
        }
      }
    }
    Start_i1[m[0] + 1] = p;
    Start_i2[p] = t;
    Start_i3[t] = s;
  }

  long index(const long s[4]) const { return Start_i3[Start_i2[Start_i1[s[0]] + s[1] - s[0]] + s[2] - s[1]] + s[3] - s[2]; }

 private:
  int32_t* Start_i1;
  int32_t* Start_i2;
  int32_t* Start_i3;
};

// The layers of probabilities: the current one and the `depth` before it,
// in buffers taken when first needed and reused in rotation.
class Layers {
 public:
  Layers(int depth, long maxs) : depth_(depth), maxs_(maxs) {}

  double* take(long l) {
    double*& b = buf_[l % (depth_ + 1)];
    if (b == nullptr) b = working_array<double>(maxs_);
    return b;
  }
  const double* layer(long l) const { return buf_[l % (depth_ + 1)]; }

 private:
  int depth_;
  long maxs_;
  double* buf_[5] = {};
};

// A smaller state the recurrence refers to: some sizes of a state less one.
struct Reduced {
  long index;    // its number
  long X;        // its total size
  bool single;   // at most one of its groups is non-empty
};

// Prob_TPI: the probability of l changes in a reduced state, from the
// layers computed so far.
double Prob_TPI(long l, const Reduced& r, const Layers& layers) {
  if (l < 0) return 0;
  if (l == 0) return r.single ? 1 : 0;
  if (l >= r.X) return 0;
  return layers.layer(l)[r.index];
}

// The recurrence over one layer.
class Recurrence {
 public:
  Recurrence(const StateNumbering& numbering, const Layers& layers) : numbering_(numbering), layers_(layers) {}

  // The state s (sorted, total X) with one taken from each group of `groups`
  // (bit i for group i). Taking from the first group of a run of equal sizes
  // keeps the sizes sorted.
  Reduced reduce(const long s[4], long X, unsigned groups) const {
    long c[4] = {s[0], s[1], s[2], s[3]};
    long taken = 0;
    for (int i = 0; i < 4; i++) {
      if ((groups & (1U << i)) == 0) continue;
      int k = 0;
      while (c[k] != s[i]) k++;
      c[k]--;
      taken++;
    }
    return Reduced{numbering_.index(c), X - taken, c[2] == 0};
  }

  // P_l(s) for a state that no value rule settles; f is the first non-empty group.
  double value(long l, const long s[4], long X, int f) const {
    auto Q = [&](long lp, const Reduced& r) { return Prob_TPI(lp, r, layers_); };
    double singles = 0;
    for (int i = f; i < 4; i++) singles += s[i] * Q(l, reduce(s, X, 1U << i));
    if (f == 3) return singles / X;
    double pairs = 0;
    for (int i = f; i < 4; i++) {
      for (int j = i + 1; j < 4; j++) {
        Reduced r = reduce(s, X, (1U << i) | (1U << j));
        pairs += static_cast<double>(s[i]) * s[j] * (Q(l - 2, r) - Q(l, r));
      }
    }
    if (f <= 1) {
      double triples = 0;
      for (int i = f; i < 4; i++) {
        for (int j = i + 1; j < 4; j++) {
          for (int k = j + 1; k < 4; k++) {
            Reduced r = reduce(s, X, (1U << i) | (1U << j) | (1U << k));
            triples += static_cast<double>(s[i]) * s[j] * s[k] * (2 * Q(l - 3, r) - 3 * Q(l - 2, r) + Q(l, r));
          }
        }
      }
      if (f == 0) {
        Reduced r = reduce(s, X, 15);
        double all = static_cast<double>(s[0]) * s[1] * s[2] * s[3] *
                     (3 * Q(l - 4, r) - 8 * Q(l - 3, r) + 6 * Q(l - 2, r) - Q(l, r));
        triples += all / (X - 3);
      }
      pairs += triples / (X - 2);
    }
    return (singles + pairs / (X - 1)) / X;
  }

 private:
  const StateNumbering& numbering_;
  const Layers& layers_;
};

// P_l(s) where a value rule settles it: 1 or 0; -1 when the recurrence must.
double value_rule(long l, const long s[4], long X) {
  if (l == 0) return s[2] == 0 ? 1 : 0;
  if (s[3] == 1 && X == l + 1) return 1;  // every group of at most one: X - 1 changes
  if ((s[3] <= 1 && l < 5) || l >= X || (s[1] > 0 && l < 2) || (s[0] > 0 && l < 3)) return 0;
  return -1;
}

}  // namespace

bool TPIDistr(const long m[4], long printlevel, double* distribution) {
  const long maxs = static_cast<long>(TPIStateCount(m));
  const long N = m[0] + m[1] + m[2] + m[3];
  StateNumbering numbering(m);
  char line[200];
  if (printlevel > 2) {
    std::snprintf(line, sizeof line, "maxs=%ld, m1=%ld, m2=%ld, m3=%ld, m4=%ld\n", maxs, m[0], m[1], m[2], m[3]);
    kernel::SayOnStdout("%s", line);
  }
  // The recurrence looks back two layers with two groups, three with three
  // and four with four.
  Layers layers(m[1] == 0 ? 2 : m[0] == 0 ? 3 : 4, maxs);
  Recurrence recurrence(numbering, layers);
  for (long l = 0; l < N; l++) {
    double* P = layers.take(l);
    if (kernel::InterruptNow != 0) {
      kernel::WSReturn();
      return false;
    }
    long s[4];
    long state = 0;
    for (s[0] = 0; s[0] <= m[0]; s[0]++) {
      for (s[1] = s[0]; s[1] <= m[1]; s[1]++) {
        for (s[2] = s[1]; s[2] <= m[2]; s[2]++) {
          for (s[3] = s[2]; s[3] <= m[3]; s[3]++, state++) {
            long X = s[0] + s[1] + s[2] + s[3];
            double v = value_rule(l, s, X);
            if (v < 0) v = recurrence.value(l, s, X, s[0] > 0 ? 0 : s[1] > 0 ? 1 : s[2] > 0 ? 2 : 3);
            P[state] = v;
          }
        }
      }
    }
    distribution[l] = P[maxs - 1];
    if (printlevel > 3) {
      std::snprintf(line, sizeof line, "Pr[%ld changes])=%.18g;\n", l, P[maxs - 1]);
      kernel::SayOnStdout("%s", line);
    }
  }
  kernel::WSReturn();
  return true;
}

}  // namespace algo
