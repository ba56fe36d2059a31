// AlignOneAll: the screen, the exact pass with its pruning and the backward
// start search, the workers over chunks of entries, and built-in 314.
#include "seq/alignoneall.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "kernel/errors.h"
#include "kernel/output.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/alphabet.h"
#include "seq/dayhoff.h"
#include "seq/dynprog.h"
#include "seq/records.h"
#include "seq/scratch.h"

namespace seq {

using namespace kernel;

namespace {

// Entries a worker takes at a time.
constexpr long kChunk = 32;

// Failures of the backward search, which exact sums make impossible: an
// unordered value, and no cell that reaches the score of the end.
constexpr const char* kUnordered = "AlignOneAll: should not happen";
constexpr const char* kNoStart = "AlignOneAll: Assertion failed";

// The end of the best local alignment of an entry, when it reached the goal.
struct ForwardEnd {
  bool reached = false;
  bool stopped = false;
  double best = 0;
  long imax = 0, jmax = 0;  // query row and entry column, 1-based
};

// The two rows of a pass: scores and column gaps.
struct PassRows {
  std::vector<double> S, coldel;
  void reset(long n) {
    S.assign(static_cast<size_t>(n + 1), 0.0);
    coldel.assign(static_cast<size_t>(n + 1), MINUSINF);
  }
};

// One cell of the affine recurrence: the column gap from the cell above, the
// row gap from the cell to the left (each opened unless extending does as
// well), and the best of the two and the diagonal.
inline double affine_cell(double up, double left, double diagonal, double& coldel, double& rowdel, double G,
                          double E) {
  coldel = std::max(coldel + E, up + G);
  rowdel = std::max(rowdel + E, left + G);
  return std::max(std::max(coldel, rowdel), diagonal);
}

// The local alignment of the query (rows) against the entry (columns) with
// affine gaps; the first cell in row order with the greatest value is the
// end. After row j the entry is abandoned when its best is below
// should_reach[j].
ForwardEnd forward_pass(const uint8_t* q, long lq, const uint8_t* e, long le, const ScoreMatrix& m,
                        const double* should_reach, PassRows& rows, const volatile int* stop) {
  ForwardEnd f;
  rows.reset(le);
  double* S = rows.S.data();
  double* coldel = rows.coldel.data();
  const double G = m.FixedDel, E = m.IncDel;
  for (long j = 1; j <= lq; j++) {
    if (stop != nullptr && *stop != 0) {
      f.stopped = true;
      return f;
    }
    const double* sc = m.simi + static_cast<long>(q[j - 1]) * m.dim;
    double diag = 0, left = 0, rowdel = MINUSINF, rowbest = 0;
    for (long l = 1; l <= le; l++) {
      const double up = S[l];
      double v = affine_cell(up, left, diag + sc[e[l - 1]], coldel[l], rowdel, G, E);
      v = v > 0 ? v : 0;
      S[l] = v;
      diag = up;
      left = v;
      rowbest = std::max(rowbest, v);
    }
    if (rowbest > f.best) {
      f.best = rowbest;
      f.imax = j;
      f.jmax = std::find(S + 1, S + le + 1, rowbest) - S;
    }
    if (f.best < should_reach[j]) return f;
  }
  f.reached = true;
  return f;
}

// The start of the alignment that ends at (imax, jmax) with the score best:
// the same recurrence over the residues before the end, backwards, from a
// zero row and without the floor at 0; the first cell in row order that
// reaches best gives the lengths.
struct BackwardStart {
  const char* failure = nullptr;  // set when no cell reaches best
  bool stopped = false;
  long query_len = 0, entry_len = 0;
};

BackwardStart backward_pass(const uint8_t* q, long imax, const uint8_t* e, long jmax, const ScoreMatrix& m,
                            double best, PassRows& rows, const volatile int* stop) {
  BackwardStart b;
  rows.reset(jmax);
  double* S = rows.S.data();
  double* coldel = rows.coldel.data();
  const double G = m.FixedDel, E = m.IncDel;
  for (long i = 1; i <= imax; i++) {
    if (stop != nullptr && *stop != 0) {
      b.stopped = true;
      return b;
    }
    const double* sc = m.simi + static_cast<long>(q[imax - i]) * m.dim;
    double diag = 0, left = 0, rowdel = MINUSINF;
    for (long l = 1; l <= jmax; l++) {
      const double up = S[l];
      const double v = affine_cell(up, left, diag + sc[e[jmax - l]], coldel[l], rowdel, G, E);
      S[l] = v;
      diag = up;
      left = v;
      if (v >= best) {
        b.query_len = i;
        b.entry_len = l;
        return b;
      }
      if (!(v < best)) {
        b.failure = kUnordered;
        return b;
      }
    }
  }
  b.failure = kNoStart;
  return b;
}

// What the workers share: the problem, the chunks still to take, and what
// each chunk found. A chunk's slot is written by the one worker that took it
// and marked done last, so that an interrupted scan can hand back the
// matches of the chunks done in a row from the first.
struct Scan {
  Scan(const std::vector<uint8_t>& q, const std::vector<EntrySequence>& e, const uint8_t* rows, const ScoreMatrix& mx,
       double g, const std::vector<double>& should, const StripedProfile* p, const volatile int* s)
      : query(q), entries(e), row_of(rows), m(mx), goal(g), should_reach(should), profile(p), stop(s) {}

  const std::vector<uint8_t>& query;
  const std::vector<EntrySequence>& entries;
  const uint8_t* row_of;
  const ScoreMatrix& m;
  double goal;
  const std::vector<double>& should_reach;
  const StripedProfile* profile;  // null: no screen
  const volatile int* stop;

  long chunks = 0;
  std::atomic<long> next{0};
  std::vector<std::vector<OneAllMatch>> found;
  std::unique_ptr<std::atomic<bool>[]> done;
  std::atomic<bool> halt{false};

  std::mutex lock;  // guards the failure and the counts
  OneAllMatch failed_at{LONG_MAX, 0, 0, 0, 0, 0};
  const char* failure = nullptr;
  OneAllCounts counts;

  bool stopping() const { return halt.load(std::memory_order_relaxed) || (stop != nullptr && *stop != 0); }
  void fail(const OneAllMatch& at, const char* message) {
    std::lock_guard<std::mutex> guard(lock);
    if (at.entry < failed_at.entry) failed_at = at, failure = message;
    halt = true;
  }
};

// One worker: chunks of entries until none is left or the scan stops.
void work(Scan& scan) {
  StripedWork striped;
  std::vector<uint8_t> rows;
  PassRows pass;
  OneAllCounts counts;
  long entry = -1;
  try {
    for (;;) {
      const long chunk = scan.next.fetch_add(1);
      if (chunk >= scan.chunks) break;
      std::vector<OneAllMatch>& found = scan.found[static_cast<size_t>(chunk)];
      const long end = std::min(static_cast<long>(scan.entries.size()), (chunk + 1) * kChunk);
      bool whole = true;
      for (entry = chunk * kChunk; entry < end && whole; entry++) {
        if (scan.stopping()) {
          whole = false;
          break;
        }
        EntrySequence es = scan.entries[static_cast<size_t>(entry)];
        long base = 0;  // of the sequence in the entry's chars
        if (es.len < 0) {
          const char* text = es.chars;
          if (!SequenceInEntry(text, es.limit, MAXSEQLEN, es)) continue;
          base = es.chars - text;
        }
        rows.resize(static_cast<size_t>(es.len));
        for (long k = 0; k < es.len; k++) rows[static_cast<size_t>(k)] = scan.row_of[static_cast<uint8_t>(es.chars[k])];
        if (scan.profile != nullptr) {
          StripedResult r = StripedLocalScore(*scan.profile, rows.data(), es.len, MAXDOUBLE, striped, scan.stop);
          if (r.interrupted) {
            whole = false;
            break;
          }
          if (r.score < scan.goal) {
            counts.screened_out++;
            continue;
          }
        }
        const long lq = static_cast<long>(scan.query.size());
        ForwardEnd f = forward_pass(scan.query.data(), lq, rows.data(), es.len, scan.m, scan.should_reach.data(), pass,
                                    scan.stop);
        if (f.stopped) {
          whole = false;
          break;
        }
        if (!f.reached) {
          counts.pruned++;
          continue;
        }
        BackwardStart b = backward_pass(scan.query.data(), f.imax, rows.data(), f.jmax, scan.m, f.best, pass, scan.stop);
        if (b.stopped) {
          whole = false;
          break;
        }
        if (b.failure != nullptr) {
          scan.fail(OneAllMatch{entry, f.best, 0, base + f.jmax, 0, f.imax}, b.failure);
          return;
        }
        counts.aligned++;
        found.push_back(OneAllMatch{entry, f.best, base + f.jmax - b.entry_len, b.entry_len, f.imax - b.query_len,
                                    b.query_len});
      }
      if (!whole) break;
      scan.done[static_cast<size_t>(chunk)] = true;
    }
  } catch (const std::bad_alloc&) {
    scan.fail(OneAllMatch{entry, 0, 0, 0, 0, 0}, "ran out of memory");
    return;
  }
  std::lock_guard<std::mutex> guard(scan.lock);
  scan.counts.screened_out += counts.screened_out;
  scan.counts.pruned += counts.pruned;
  scan.counts.aligned += counts.aligned;
}

// A worker thread: signals stay with the interpreter's thread.
void work_on_thread(Scan& scan) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  work(scan);
}

// The bound of the screen's 16-bit scale: at least the goal, so that every
// score below it is exact enough to compare, and more than twice the
// largest entry, which the scale needs to hold every entry.
double screen_bound(const ScoreMatrix& m, double goal) {
  double top = 0;
  for (long k = 0; k < static_cast<long>(m.dim) * m.dim; k++) top = std::max(top, m.simi[k]);
  return std::max(goal, 2.001 * top);
}

}  // namespace

OneAllResult ScanOneAll(const std::vector<uint8_t>& query, const std::vector<EntrySequence>& entries,
                        const uint8_t row_of[256], const ScoreMatrix& m, double goal, const OneAllOptions& options,
                        const volatile int* stop) {
  // ShouldReach[j]: what the best after j query residues must reach for the
  // end to reach the goal, when no residue scores above its self-score.
  const long lq = static_cast<long>(query.size());
  std::vector<double> should_reach(static_cast<size_t>(lq + 1));
  should_reach[static_cast<size_t>(lq)] = goal;
  for (long j = lq - 1; j >= 0; j--) {
    const long row = query[static_cast<size_t>(j)];
    should_reach[static_cast<size_t>(j)] = should_reach[static_cast<size_t>(j + 1)] - m.simi[row * m.dim + row];
  }
  StripedProfile profile;
  bool screen = options.screen &&
                BuildStripedProfile(profile, StripedElement::Short, ActiveSimdLevel(StripedElement::Short),
                                    query.data(), lq, m, screen_bound(m, goal));

  Scan scan(query, entries, row_of, m, goal, should_reach, screen ? &profile : nullptr, stop);
  scan.chunks = (static_cast<long>(entries.size()) + kChunk - 1) / kChunk;
  scan.found.resize(static_cast<size_t>(scan.chunks));
  scan.done = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(scan.chunks));
  long threads = options.threads > 0 ? options.threads : static_cast<long>(std::thread::hardware_concurrency());
  threads = std::max(1L, std::min(threads, scan.chunks));
  // Workers the system will not start leave the chunks to the others, or,
  // when none started, to this thread.
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(threads));
  if (threads > 1) {
    try {
      for (long t = 0; t < threads; t++) workers.emplace_back(work_on_thread, std::ref(scan));
    } catch (const std::system_error&) {
    }
  }
  if (workers.empty()) work(scan);
  for (std::thread& w : workers) w.join();

  OneAllResult result;
  result.counts = scan.counts;
  if (scan.failure != nullptr) {
    result.outcome = OneAllResult::Failed;
    result.failure = scan.failure;
    result.failed_at = scan.failed_at;
    return result;
  }
  for (long c = 0; c < scan.chunks; c++) {
    if (!scan.done[static_cast<size_t>(c)]) {
      result.outcome = OneAllResult::Interrupted;
      break;
    }
    const std::vector<OneAllMatch>& f = scan.found[static_cast<size_t>(c)];
    result.matches.insert(result.matches.end(), f.begin(), f.end());
  }
  return result;
}

namespace {

// The amino-acid letters from p, at most limit of them and never past end.
long amino_run(const char* p, const char* end, long limit) {
  long n = 0;
  while (n < limit && p + n < end && ChartoPos[static_cast<unsigned char>(p[n])] >= 0) n++;
  return n;
}

// The entries first..last of db, the sequence of each found and its bytes
// mapped to matrix rows in entry order (a Mapping procedure may run, and
// an error is the one the first unmappable character gives), until every
// amino-acid letter has been seen: the scan finds the sequences of the
// entries after that.
std::vector<EntrySequence> entries_of(const DatabaseRec* db, long first, long last, ALGEB dm, uint8_t row_of[256]) {
  bool seen[256] = {};
  int seen_letters = 0, letters = 0;
  for (int c = 0; c < 256; c++) letters += ChartoPos[c] >= 0 ? 1 : 0;
  std::vector<EntrySequence> entries;
  for (long k = first; k <= last; k++) {
    const char* start = db->string + EntryOffsetAt(db, static_cast<uint64_t>(k - 1));
    const long n = static_cast<long>(EntryOffsetAt(db, static_cast<uint64_t>(k)) - EntryOffsetAt(db, static_cast<uint64_t>(k - 1)));
    if (seen_letters == letters) {
      entries.push_back(EntrySequence{start, -1, n});
      continue;
    }
    EntrySequence es;
    if (!SequenceInEntry(start, n, MAXSEQLEN, es)) continue;
    for (long j = 0; j < es.len; j++) {
      const auto c = static_cast<unsigned char>(es.chars[j]);
      if (seen[c]) continue;
      row_of[c] = static_cast<uint8_t>(MapSymbol(c, dm));
      seen[c] = true;
      seen_letters++;
    }
    entries.push_back(es);
  }
  return entries;
}

}  // namespace

bool SequenceInEntry(const char* text, long n, long most, EntrySequence& out) {
  const char* tag = static_cast<const char*>(memmem(text, static_cast<size_t>(n), "<SEQ>", 5));
  if (tag == nullptr) return false;
  out.chars = tag + 5;
  out.len = amino_run(out.chars, text + n, most);
  out.limit = 0;
  return true;
}

ALGEB AlignOneAll(ALGEB q, ALGEB dbx, ALGEB dmx, double goal, long first, long last) {
  const bool by_entry = numeric(q);
  if (!(goal >= 10 && goal <= 10000)) userror("goal outside reasonable values");
  // A gap-cost procedure leaves FixedDel and IncDel 0: gaps would be free.
  if (HasDelCost(DM_of(dmx))) userror("AlignOneAll needs fixed gap costs");
  const DatabaseRec* db = DB_of(dbx);
  const long entries_total = static_cast<long>(db->TotEntries);

  // The query: an entry's sequence, or a string of amino-acid letters.
  const char* qchars;
  long qlen;
  if (by_entry) {
    const double v = std::rint(DBL(q));
    if (!(v >= 1 && v <= static_cast<double>(entries_total))) userror("Entry number out of range");
    const long k = static_cast<long>(v);
    EntrySequence qs;
    const uint64_t from = EntryOffsetAt(db, static_cast<uint64_t>(k - 1)), to = EntryOffsetAt(db, static_cast<uint64_t>(k));
    if (!SequenceInEntry(db->string + from, static_cast<long>(to - from), LONG_MAX, qs))
      userror2(q, "Entry without a SEQ, database format error");
    qchars = qs.chars;
    qlen = qs.len;
    first = std::max(first, k + 1);
  } else {
    // A name's characters lie in no text: a copy gives the matches a string
    // to point into.
    if (is_kind(q, NAME)) q = NewTextOf(NAMECHARS(q), static_cast<long>(std::strlen(NAMECHARS(q))));
    qchars = TEXTCHARS(q);
    qlen = TEXTLEN(q);
    if (qlen < 3) userror("given sequence is too short");
    if (amino_run(qchars, qchars + qlen, qlen) < qlen) userror("invalid characters in given sequence");
    first = std::max(first, 1L);
  }
  last = std::min(last, entries_total);
  std::vector<uint8_t> query = Scratch<uint8_t>(static_cast<size_t>(qlen));
  for (long k = 0; k < qlen; k++) query[static_cast<size_t>(k)] = static_cast<uint8_t>(MapSymbol(qchars[k], dmx));

  uint8_t row_of[256] = {};
  const std::vector<EntrySequence> entries =
      RefusingExhaustion([&] { return entries_of(db, first, last, dmx, row_of); });

  DayMatrixRec* dm = DM_of(dmx);
  const ScoreMatrix m{dm->Simi(), dm->dim, dm->FixedDel, dm->IncDel};
  OneAllResult r;
  if (InterruptNow == 0)
    r = RefusingExhaustion([&] { return ScanOneAll(query, entries, row_of, m, goal, OneAllOptions{}, &InterruptNow); });
  if (r.outcome == OneAllResult::Failed) {
    if (r.failure == kNoStart) {
      // Where the end lies whose start no cell reached.
      const OneAllMatch& f = r.failed_at;
      kernel::SayOnStdout("off1=%ld, off2=%ld, Mimaxjmax=%g\n",
                          TextOffset(entries[static_cast<size_t>(f.entry)].chars + f.entry_len, db->string),
                          TextOffset(qchars + f.query_len, db->string), f.sim);
    }
    userror(r.failure);
  }
  // An interrupt ends the scan with what it found: the call consumes it.
  InterruptNow = 0;

  const float pam = static_cast<float>(dm->PamNumber);
  ALGEB elems = Newl1(r.matches.size() + 1, EXPSEQ);
  for (size_t k = 0; k < r.matches.size(); k++) {
    const OneAllMatch& mt = r.matches[k];
    const EntrySequence& es = entries[static_cast<size_t>(mt.entry)];
    S(elems, static_cast<long>(k) + 1) =
        NewMatch(mt.sim, TextOffset(es.chars + mt.entry_start, db->string),
                 TextOffset(qchars + mt.query_start, db->string), pam, 0, static_cast<int32_t>(mt.entry_len),
                 static_cast<int32_t>(mt.query_len));
  }
  return New2(LIST, elems);
}

namespace {

ALGEB bi_AlignOneAll(interp::BuiltinArgs& b) {
  if (b.n < 4) interp::wrong_count(b);
  ALGEB q = b.a(1), dbx = b.a(2), dmx = b.a(3), goal = b.a(4);
  if (!numeric(q) && !is_kind(q, NAME) && !is_kind(q, TEXT)) interp::wrong_type(b);
  if (!is_kind(dbx, DNAFILE) || !is_kind(dmx, DAYMATRIX) || !numeric(goal)) interp::wrong_type(b);
  long first = 1, last = LONG_MAX;
  if (b.n == 5) {
    ALGEB r = b.a(5);
    if (!is_kind(r, RANGE) || !integer(S(r, 1)) || !integer(S(r, 2))) interp::wrong_type(b);
    first = intvalue(S(r, 1));
    last = intvalue(S(r, 2));
  }
  return AlignOneAll(q, dbx, dmx, DBL(goal), first, last);
}

}  // namespace

void BindAlignOneAll(interp::BindFn bind) { bind(314, bi_AlignOneAll, nullptr); }

}  // namespace seq
