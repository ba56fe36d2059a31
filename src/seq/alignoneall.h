// One protein sequence against every entry of a range of the loaded database
// (AlignOneAll, built-in 314): the best local alignment with affine gaps of
// the query against each entry's sequence, a match for each entry that
// reaches a goal.
//
// The exact pass runs in double precision over the query's residues (rows)
// and the entry's (columns), and abandons an entry as soon as the goal has
// become unreachable: after row j its best score must reach ShouldReach[j],
// the goal less the self-scores of the query residues still to come. The
// start of an alignment that reaches the goal is found by the same
// recurrence run backwards from its end.
//
// Before that, a screen scores each entry with the striped 16-bit kernel
// under one profile of the query: its score is never below the exact one, so
// an entry whose screen score is under the goal cannot reach it and is passed
// over. Results, their order and the messages are the same with the screen on
// or off. The scan runs on a worker per core over chunks of entries; the
// workers share the profile and touch nothing but plain memory.
#pragma once

#include <cstdint>
#include <vector>

#include "interp/host.h"
#include "seq/striped.h"

namespace seq {

// An entry's sequence: its characters in the database text.
struct EntrySequence {
  const char* chars;
  long len;
};

// A match of the scan: the entry (its index in the list scanned), the score,
// and the aligned stretches as 0-based starts and lengths in the entry's
// sequence and in the query.
struct OneAllMatch {
  long entry;
  double sim;
  long entry_start, entry_len;
  long query_start, query_len;
};

struct OneAllOptions {
  bool screen = true;  // pass over the entries the 16-bit kernel rules out
  int threads = 0;     // workers; 0: one per core
};

// What became of the entries scanned.
struct OneAllCounts {
  long screened_out = 0, pruned = 0, aligned = 0;
};

struct OneAllResult {
  enum Outcome { Done, Interrupted, Failed } outcome = Done;
  std::vector<OneAllMatch> matches;  // in entry order; a prefix of them when interrupted
  const char* failure = nullptr;     // the message of Failed, for the first entry that failed
  OneAllCounts counts;
};

// The scan of the query (its residues as matrix rows) against the entries,
// whose characters map to rows through row_of (every byte that occurs in them
// mapped). stop (the interrupt flag) is polled per entry and per column of the
// screen; when set the scan ends with the matches of a whole prefix of the
// entries. Never calls the interpreter.
OneAllResult ScanOneAll(const std::vector<uint8_t>& query, const std::vector<EntrySequence>& entries,
                        const uint8_t row_of[256], const ScoreMatrix& m, double goal, const OneAllOptions& options,
                        const volatile int* stop);

// Built-in 314: AlignOneAll(query, db, dm, goal[, first..last]).
void BindAlignOneAll(interp::BindFn bind);

}  // namespace seq
