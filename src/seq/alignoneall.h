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
#include "kernel/object.h"
#include "seq/striped.h"

namespace seq {

// An entry: its sequence's characters in the database text, or, while len is
// negative, the entry's own text (limit characters) in which the scan finds
// the sequence itself.
struct EntrySequence {
  const char* chars;
  long len;
  long limit = 0;
};

// The sequence in the n characters of an entry's text at text: the
// amino-acid letters after its first "<SEQ>", at most most of them. False
// when the entry has no "<SEQ>" (an entry may hold no sequence).
bool SequenceInEntry(const char* text, long n, long most, EntrySequence& out);

// A match of the scan: the entry (its index in the list scanned), the score,
// and the aligned stretches as 0-based starts and lengths, from the entry's
// chars as given and in the query.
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
  OneAllMatch failed_at{};           // that entry, and the end whose start was not found (ends only)
  OneAllCounts counts;
};

// The scan of the query (its residues as matrix rows) against the entries,
// whose characters map to rows through row_of (every byte that occurs in them
// mapped); an entry whose sequence is still to find has it found by the scan
// (at most MAXSEQLEN letters) or is passed over. stop (the interrupt flag) is polled per entry and per column of the
// screen; when set the scan ends with the matches of a whole prefix of the
// entries. Never calls the interpreter.
OneAllResult ScanOneAll(const std::vector<uint8_t>& query, const std::vector<EntrySequence>& entries,
                        const uint8_t row_of[256], const ScoreMatrix& m, double goal, const OneAllOptions& options,
                        const volatile int* stop);

// The matches of query (an entry number, or a string or name of amino-acid
// letters) against the entries first..last of the database db (after the
// query's own entry, for an entry number), under the matrix dm: a LIST of
// Match. An interrupt ends the scan with the matches of the entries done, and
// the call consumes it.
kernel::ALGEB AlignOneAll(kernel::ALGEB query, kernel::ALGEB db, kernel::ALGEB dm, double goal, long first,
                          long last);

// Built-in 314: AlignOneAll(query, db, dm, goal[, first..last]).
void BindAlignOneAll(interp::BindFn bind);

}  // namespace seq
