// The tagged database text: the scan that checks it and finds its entries, its
// sequence characters and its residue type, and the list of the sequence
// characters' offsets that the index sorts. Nothing here touches the store.
//
// An entry runs from "<E>" to "</E>"; inside it a sequence runs from "<SEQ>"
// to "</SEQ>" (or to the "</E>" that ends both). Sequence characters are
// upper-case residue letters without white space.
#pragma once

#include <cstdint>
#include <vector>

#include "seq/suffixsort.h"

namespace seq {

// Residue types, by the codes the loader's diagnostics print.
enum DbType : int { DB_DNA = 0, DB_PEPTIDE = 1, DB_RNA = 3, DB_MIXED = 4 };
// "DNA", "Peptide", "RNA" or "Mixed".
const char* DbTypeName(DbType t);

struct DbScan {
  enum Outcome {
    Ok,
    InvalidCharacter,  // a byte that may not stand where it does: "invalid character in input SEQ"
    EndsInTag,         // the text ends while a "<" is being read as a tag
    Truncated,         // the text ends inside an entry
  };
  Outcome outcome = Ok;
  int state = 0;           // 0 outside an entry, 1 inside one, 2 inside a sequence
  DbType type = DB_DNA;    // inferred over the sequences so far
  uint64_t position = 0;   // of the offending byte, or of the "<" of a tag
  uint64_t TotAA = 0;      // sequence characters
  uint64_t sequences = 0;  // SEQ tags opened
  std::vector<uint64_t> entries;  // offset of each entry's "<E>"
};

// Scans the n bytes of a database text, calling poll now and then.
DbScan PreProScan(const char* text, uint64_t n, PollFn poll);

// The offset of every sequence character (each character after a "<SEQ>" up
// to the next "<"), in text order, into pos, which has room for count; the
// number found (which may differ from count: then pos holds the first ones).
template <class Off>
uint64_t FillSequenceOffsets(const char* text, uint64_t n, Off* pos, uint64_t count, PollFn poll);

}  // namespace seq
