// Arbitrary gap-cost alignment: the candidate stacks and their pool, the cell
// recurrence, the full-matrix pass with its traceback, the two-row pass, the
// linear-space reconstruction and the five drivers.
#include "convex_dp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "kernel/errors.h"
#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/workstore.h"

namespace seq {

using kernel::userror;

// ---- the stack pool ------------------------------------------------------------------

StackPool::StackPool() { spare_ = new_chunk(); }

stack_pool_chunk_t* StackPool::new_chunk() {
  auto* c = static_cast<stack_pool_chunk_t*>(WorkingStorage(sizeof(stack_pool_chunk_t)));
  c->next = c;
  c->free = nullptr;
  for (int k = STACK_POOL_CHUNK_ELEMENTS - 1; k >= 0; k--) {
    c->elements[k].chunk = c;
    c->elements[k].next = c->free;
    c->free = &c->elements[k];
  }
  chunks_++;
  return c;
}

stack_element_t* StackPool::take(stack_pool_chunk_t* from) {
  stack_pool_chunk_t* start = from->free != nullptr ? from : spare_;
  stack_pool_chunk_t* c = start;
  while (c->free == nullptr) {
    c = c->next;
    if (c == start) {  // every chunk is full: a new one joins the ring after start
      c = new_chunk();
      c->next = start->next;
      start->next = c;
      break;
    }
  }
  stack_element_t* e = c->free;
  c->free = e->next;
  if (++live_ > peak_) peak_ = live_;
  return e;
}

stack_element_t* StackPool::push(stack_element_t* top, score_t score, index_t start, index_t valid_until) {
  stack_element_t* e = take(top != nullptr ? top->chunk : spare_);
  e->start_score = score;
  e->start_index = start;
  e->valid_until = valid_until;
  e->next = top;
  return e;
}

stack_element_t* StackPool::pop(stack_element_t* top) {
  stack_element_t* below = top->next;
  stack_pool_chunk_t* c = top->chunk;
  top->next = c->free;
  c->free = top;
  spare_ = c;
  live_--;
  return below;
}

void StackPool::clear(stack_element_t* top) {
  while (top != nullptr) top = pop(top);
}

// ---- offering a candidate -----------------------------------------------------------

index_t DynProgr_convex_bisect(score_t s, index_t k, score_t c, index_t x0, index_t v, const score_t* delCost) {
  index_t lo = x0 + 1, hi = v;
  while (lo != hi) {
    index_t mid = (lo + hi + 1) / 2;
    score_t older = s + delCost[mid - k - 1], newer = c + delCost[mid - x0 - 1];
    if (older > newer) hi = mid - 1;
    else if (newer > older) lo = mid;
    else return mid;
  }
  return lo;
}

namespace {

// The five rules, with old(x) = s + delCost[x - k - 1] for the top (s, k, v)
// and new(x) = c + delCost[x - x0 - 1]. Ties go to the old candidate at
// x0 + 1 and to the new one at v and at an equality met by the bisection.
inline stack_element_t* update_stack(stack_element_t* top, StackPool& pool, score_t c, index_t x0, index_t last,
                                     const score_t* dc) {
  while (top != nullptr) {
    const score_t s = top->start_score;
    const index_t k = top->start_index, v = top->valid_until;
    if (v <= x0 || c >= s) {  // expired, or beaten everywhere
      top = pool.pop(top);
      continue;
    }
    if (s + dc[x0 - k] >= c + dc[0]) return top;  // the new candidate never wins
    if (c + dc[v - x0 - 1] >= s + dc[v - k - 1]) {  // it wins over the top's whole interval
      top = pool.pop(top);
      continue;
    }
    index_t f = DynProgr_convex_bisect(s, k, c, x0, v, dc);
    if (f < x0 || f > v) userror("BUG in stack");
    if (f < v) return pool.push(top, c, x0, f);
    top = pool.pop(top);
  }
  return pool.push(nullptr, c, x0, last);
}

}  // namespace

stack_element_t* DynProgr_convex_updateStack(stack_element_t* stack, StackPool& pool, score_t current_score,
                                             index_t current_j, index_t last_index, const score_t* delCost) {
  return update_stack(stack, pool, current_score, current_j, last_index, delCost);
}

// ---- passes ----------------------------------------------------------------------------

namespace {

constexpr score_t MOST_NEGATIVE = -std::numeric_limits<score_t>::max();

// The two sequences of a pass, each as a pointer and a length.
struct Seqs {
  const residue_t* query;
  index_t m;
  const residue_t* db;
  index_t n;
};

// Everything one call works with: the score tables, the score buffer, two
// rows of column-stack tops and the stack pool.
struct Workspace {
  const score_t* matrix;
  int dim;
  const score_t* dc;  // delCost
  score_t* buf;
  index_t buflen;
  stack_element_t** cols;  // 2 (m + 1) tops of the whole problem, null when empty
  StackPool pool;

  explicit Workspace(const ConvexProblem& p)
      : matrix(p.matrix), dim(p.dim), dc(p.delCost) {
    const index_t m = p.queryLen, n = p.dbLen;
    buflen = std::max(4 * (m + 1), std::min((m + 1) * (n + 1), p.bufferSize));
    buf = static_cast<score_t*>(WorkingStorage(buflen * sizeof(score_t)));
    cols = static_cast<stack_element_t**>(WorkingStorage(2 * (m + 1) * sizeof(stack_element_t*)));
    std::fill(cols, cols + 2 * (m + 1), nullptr);
  }
  bool fits(const Seqs& s) const { return (s.m + 1) * (s.n + 1) <= buflen; }
  // Returns the stacks of columns 0..m of a row of tops.
  void clear_columns(stack_element_t** row, index_t m) {
    for (index_t j = 0; j <= m; j++) {
      pool.clear(row[j]);
      row[j] = nullptr;
    }
  }
  void report(const ConvexProblem& p) const {
    if (p.counts != nullptr) *p.counts = PoolCounts{pool.chunks(), pool.peak()};
  }
};

struct Best {
  score_t score = MOST_NEGATIVE;
  index_t i = 0, j = 0;
};

// Aligned columns, written leftward from the end of two buffers (or only
// counted when there are none).
struct Emitter {
  residue_t* query_out;
  residue_t* db_out;
  index_t pos;
  void column(residue_t q, residue_t d) {
    --pos;
    if (query_out != nullptr) {
      query_out[pos] = q;
      db_out[pos] = d;
    }
  }
};

inline void poll_interrupt() {
  if (kernel::InterruptNow != 0) kernel::PollInterrupt();
}

[[noreturn]] void magic_failed(score_t S, score_t Sd, score_t Sc, score_t Sr) {
  kernel::FlushUnit(kernel::out_unit());
  std::fprintf(stderr, "S=%g,Sd=%g,Sc=%g,Sr=%g\n", S, Sd, Sc, Sr);
  userror("RoundDM magic failed!");
}

// Row 0 of a pass and the column stacks it starts with.
void start_pass(const Seqs& s, Workspace& w, bool local, score_t* row0, stack_element_t** cols, index_t dbStackLen) {
  row0[0] = 0;
  for (index_t j = 1; j <= s.m; j++) row0[j] = local ? 0 : w.dc[j - 1];
  for (index_t j = 0; j <= s.m; j++) {
    w.pool.clear(cols[j]);
    cols[j] = w.pool.push(nullptr, row0[j], 0, dbStackLen);
  }
}

// Row i from row i - 1. Reversed, row i reads db[n - i] and column j
// query[m - j]. Local mode clamps at 0 and keeps the first best cell in row
// order.
template <bool Reverse, bool Local>
void fill_row(const Seqs& s, Workspace& w, index_t i, const score_t* prev, score_t* cur, stack_element_t** cols,
              index_t dbStackLen, Best& best) {
  const score_t* dc = w.dc;
  const index_t m = s.m;
  StackPool& pool = w.pool;
  const score_t border = Local ? 0 : dc[i - 1];
  cur[0] = border;
  stack_element_t* row = pool.push(nullptr, border, 0, m);
  const residue_t d = Reverse ? s.db[s.n - i] : s.db[i - 1];
  const score_t* sim = w.matrix + static_cast<size_t>(w.dim) * d;
  for (index_t j = 1; j <= m; j++) {
    const residue_t q = Reverse ? s.query[m - j] : s.query[j - 1];
    stack_element_t* col = cols[j];
    const score_t Sd = prev[j - 1] + sim[q];
    const score_t Sc = col->start_score + dc[i - col->start_index - 1];
    const score_t Sr = row->start_score + dc[j - row->start_index - 1];
    score_t S = Sd > Sc ? Sd : Sc;
    S = S > Sr ? S : Sr;
    if (!(S == Sd || S == Sc || S == Sr)) magic_failed(S, Sd, Sc, Sr);
    if (Local) {
      if (S < 0) S = 0;
      if (S > best.score) best = Best{S, i, j};
    }
    cur[j] = S;
    row = update_stack(row, pool, S, j, m, dc);
    cols[j] = update_stack(col, pool, S, i, dbStackLen, dc);
  }
  pool.clear(row);
}

// ---- the full-matrix pass --------------------------------------------------------

template <bool Local>
Best fill_matrix(const Seqs& s, Workspace& w) {
  if (!w.fits(s)) userror("buffer too small");
  const index_t W = s.m + 1;
  start_pass(s, w, Local, w.buf, w.cols, s.n);
  Best best;
  for (index_t i = 1; i <= s.n; i++) {
    poll_interrupt();
    fill_row<false, Local>(s, w, i, w.buf + (i - 1) * W, w.buf + i * W, w.cols, s.n, best);
  }
  w.clear_columns(w.cols, s.m);
  return best;
}

struct Traced {
  score_t score;
  Stretch query, db;
};

// Traces back through the filled matrix from (i, j), preferring a
// substitution, then a gap in the db, then a gap in the query; a local
// alignment stops at a cell of score 0.
Traced traceback(const Seqs& s, const Workspace& w, index_t i, index_t j, bool local, Emitter& out) {
  const index_t W = s.m + 1;
  const score_t* S = w.buf;
  const score_t* dc = w.dc;
  Traced t{S[i * W + j], {0, j}, {0, i}};
  while (i > 0 || j > 0) {
    const score_t here = S[i * W + j];
    if (local && here <= 0) break;
    if (i > 0 && j > 0 &&
        here == S[(i - 1) * W + j - 1] + w.matrix[static_cast<size_t>(w.dim) * s.db[i - 1] + s.query[j - 1]]) {
      out.column(s.query[j - 1], s.db[i - 1]);
      i--, j--;
      continue;
    }
    bool gap = false;
    for (index_t k = 1; k <= j;) {  // query residues over gaps
      if (S[i * W + j] != S[i * W + j - k] + dc[k - 1]) {
        k++;
        continue;
      }
      for (index_t c = 0; c < k; c++) out.column(s.query[j - 1 - c], GAP_MARK);
      j -= k;
      k = 1;
      gap = true;
    }
    if (gap) continue;
    if (i == 0) userror("should not happen");
    for (index_t k = 1; k <= i;) {  // db residues over gaps
      if (S[i * W + j] != S[(i - k) * W + j] + dc[k - 1]) {
        k++;
        continue;
      }
      for (index_t c = 0; c < k; c++) out.column(GAP_MARK, s.db[i - 1 - c]);
      i -= k;
      k = 1;
      gap = true;
    }
    if (!gap) userror("should not happen");
  }
  t.query.begin = j;
  t.db.begin = i;
  return t;
}

// The whole matrix, then the traceback from (n, m), or in local mode from the
// best cell (score 0: the cell (1, 1), which gives empty stretches at 1).
Traced convex_both(const Seqs& s, Workspace& w, bool local, Emitter& out) {
  if (!local) {
    fill_matrix<false>(s, w);
    return traceback(s, w, s.n, s.m, false, out);
  }
  Best best = fill_matrix<true>(s, w);
  Traced t = traceback(s, w, best.i, best.j, true, out);
  t.score = best.score;
  return t;
}

// ---- the two-row pass ---------------------------------------------------------------

struct RowPass {
  score_t score;  // S(n, m)
  Best best;      // local mode: the first best cell, in the pass's orientation
};

// Leaves the last row S(n, 0..m) at the start of buf and the column stacks
// filled.
template <bool Reverse, bool Local>
RowPass two_rows(const Seqs& s, Workspace& w, score_t* buf, index_t buflen, stack_element_t** cols,
                 index_t dbStackLen) {
  const index_t W = s.m + 1;
  if (2 * W > buflen) userror("buffer too small");
  score_t* prev = buf;
  score_t* cur = buf + W;
  start_pass(s, w, Local, prev, cols, dbStackLen);
  Best best;
  for (index_t i = 1; i <= s.n; i++) {
    poll_interrupt();
    fill_row<Reverse, Local>(s, w, i, prev, cur, cols, dbStackLen, best);
    std::swap(prev, cur);
  }
  if (prev != buf) std::copy(prev, prev + W, buf);
  return RowPass{buf[s.m], best};
}

// ---- the linear-space reconstruction ------------------------------------------------

// Where the alignment crosses the middle row h: at column i, either through
// the cell (h, i), or in a gap down column i over db[gap_from..gap_to).
struct Split {
  index_t i = 0;
  bool gap = false;
  index_t gap_from = 0, gap_to = 0;
  score_t left = 0, right = 0;  // the targets of the two pieces
};

// The split of the piece at the middle row h that meets target, from the last
// rows R1 (forward over db[0..h)) and R2 (reversed over db[h..n)) and their
// column stacks. Returns every stack to the pool.
Split find_split(const Seqs& s, Workspace& w, index_t h, score_t target, const score_t* R1, const score_t* R2,
                 stack_element_t** cols1, stack_element_t** cols2) {
  const index_t m = s.m, n = s.n;
  Split split;
  bool found = false;
  for (index_t i = 0; i <= m; i++) {
    if (!found) {
      if (R1[i] + R2[m - i] == target) {
        split = Split{i, false, 0, 0, R1[i], R2[m - i]};
        found = true;
      }
      for (const stack_element_t* e1 = cols1[i]; e1 != nullptr; e1 = e1->next) {
        for (const stack_element_t* e2 = cols2[m - i]; e2 != nullptr; e2 = e2->next) {
          index_t g = (h - e1->start_index) + ((n - h) - e2->start_index);
          if (g >= 1 && e1->start_score + e2->start_score + w.dc[g - 1] == target) {
            split = Split{i, true, e1->start_index, n - e2->start_index, e1->start_score, e2->start_score};
            found = true;
          }
        }
      }
    }
    w.pool.clear(cols1[i]);
    cols1[i] = nullptr;
    w.pool.clear(cols2[m - i]);
    cols2[m - i] = nullptr;
  }
  if (!found) userror("no midpoint found - wrong target score?");
  return split;
}

// Writes a global alignment of the piece that scores target, leftward into
// out, and returns its score. The depth is at most log2(n) + 1: every piece
// has at most half the rows of its parent, rounded up, and pieces of three
// rows or fewer always fit the buffer (it holds at least 4 (m + 1) doubles).
score_t reconstruct(const Seqs& s, score_t target, Workspace& w, Emitter& out) {
  if (w.fits(s)) return convex_both(s, w, false, out).score;
  const index_t m = s.m, n = s.n, h = n / 2;
  const index_t half = w.buflen / 2;
  stack_element_t** cols1 = w.cols;
  stack_element_t** cols2 = w.cols + (m + 1);
  two_rows<false, false>(Seqs{s.query, m, s.db, h}, w, w.buf, half, cols1, n);
  two_rows<true, false>(Seqs{s.query, m, s.db + h, n - h}, w, w.buf + half, w.buflen - half, cols2, n);
  const Split split = find_split(s, w, h, target, w.buf, w.buf + half, cols1, cols2);

  const index_t i = split.i;
  const index_t left_rows = split.gap ? split.gap_from : h;
  const index_t right_from = split.gap ? split.gap_to : h;
  score_t right = reconstruct(Seqs{s.query + i, m - i, s.db + right_from, n - right_from}, split.right, w, out);
  score_t gap = 0;
  if (split.gap) {
    for (index_t r = split.gap_to; r > split.gap_from; r--) out.column(GAP_MARK, s.db[r - 1]);
    gap = w.dc[split.gap_to - split.gap_from - 1];
  }
  score_t left = reconstruct(Seqs{s.query, i, s.db, left_rows}, split.left, w, out);
  score_t score = left + right + gap;
  if (score != target) userror("score not equal to target score");
  return score;
}

// ---- drivers --------------------------------------------------------------------------

Seqs whole(const ConvexProblem& p) { return Seqs{p.query, p.queryLen, p.db, p.dbLen}; }

Emitter emitter_for(const ConvexProblem& p, AlignedPair* out) {
  return Emitter{out->query_out, out->db_out, p.queryLen + p.dbLen};
}

// Moves the columns written from e.pos to the start of the buffers.
void finish_strings(const ConvexProblem& p, const Emitter& e, AlignedPair* out) {
  const index_t end = p.queryLen + p.dbLen;
  out->length = end - e.pos;
  std::memmove(out->query_out, out->query_out + e.pos, out->length * sizeof(residue_t));
  std::memmove(out->db_out, out->db_out + e.pos, out->length * sizeof(residue_t));
}

// The stretches of the best local alignment by two two-row passes: a forward
// one finds its end, a reversed local one over the prefixes its start. A best
// score of 0 gives empty stretches at 1, as the full-matrix pass does.
score_t local_by_two_rows(const Seqs& s, Workspace& w, Stretch* query, Stretch* db) {
  const RowPass forward = two_rows<false, true>(s, w, w.buf, w.buflen, w.cols, s.n);
  w.clear_columns(w.cols, s.m);
  if (forward.best.score <= 0) {
    *query = *db = Stretch{1, 1};
    return 0;
  }
  const index_t qe = forward.best.j, de = forward.best.i;
  const RowPass back = two_rows<true, true>(Seqs{s.query, qe, s.db, de}, w, w.buf, w.buflen, w.cols, de);
  w.clear_columns(w.cols, qe);
  if (back.best.score != forward.best.score) userror("reverse score differs");
  *query = Stretch{qe - back.best.j, qe};
  *db = Stretch{de - back.best.i, de};
  return forward.best.score;
}

}  // namespace

score_t DynProgrScore_convex_global(const ConvexProblem& p) {
  Workspace w(p);
  const score_t score = two_rows<false, false>(whole(p), w, w.buf, w.buflen, w.cols, p.dbLen).score;
  w.clear_columns(w.cols, p.queryLen);
  w.report(p);
  return score;
}

score_t DynProgrScore_convex_local(const ConvexProblem& p, Stretch* query, Stretch* db) {
  if (p.queryLen == 0 || p.dbLen == 0) {
    *query = *db = Stretch{0, 0};
    return 0;
  }
  Workspace w(p);
  const Seqs s = whole(p);
  score_t score;
  if (w.fits(s)) {
    Emitter none{nullptr, nullptr, p.queryLen + p.dbLen};
    const Traced t = convex_both(s, w, true, none);
    *query = t.query;
    *db = t.db;
    score = t.score;
  } else {
    score = local_by_two_rows(s, w, query, db);
  }
  w.report(p);
  return score;
}

score_t DynProgrBoth_convex_global(const ConvexProblem& p, AlignedPair* out) {
  Workspace w(p);
  const Seqs s = whole(p);
  Emitter e = emitter_for(p, out);
  score_t score;
  if (w.fits(s)) {
    score = convex_both(s, w, false, e).score;
  } else {
    const score_t target = two_rows<false, false>(s, w, w.buf, w.buflen, w.cols, p.dbLen).score;
    w.clear_columns(w.cols, p.queryLen);
    score = reconstruct(s, target, w, e);
    if (score != target) userror("DynProgString score differs");
  }
  finish_strings(p, e, out);
  w.report(p);
  return score;
}

score_t DynProgrBoth_convex_local(const ConvexProblem& p, AlignedPair* out, Stretch* query, Stretch* db) {
  if (p.queryLen == 0 || p.dbLen == 0) {
    *query = *db = Stretch{0, 0};
    out->length = 0;
    return 0;
  }
  Workspace w(p);
  const Seqs s = whole(p);
  Emitter e = emitter_for(p, out);
  score_t score;
  if (w.fits(s)) {
    const Traced t = convex_both(s, w, true, e);
    *query = t.query;
    *db = t.db;
    score = t.score;
  } else {
    score = local_by_two_rows(s, w, query, db);
    if (score > 0) {
      const Seqs piece{p.query + query->begin, query->end - query->begin, p.db + db->begin, db->end - db->begin};
      if (reconstruct(piece, score, w, e) != score) userror("DynProgString score differs");
    }
  }
  finish_strings(p, e, out);
  w.report(p);
  return score;
}

score_t DynProgrStrings_convex_global(const ConvexProblem& p, score_t target, AlignedPair* out) {
  Workspace w(p);
  Emitter e = emitter_for(p, out);
  const score_t score = reconstruct(whole(p), target, w, e);
  finish_strings(p, e, out);
  w.report(p);
  return score;
}

}  // namespace seq
