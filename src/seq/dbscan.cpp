// The scan of a database text and the list of its sequence offsets.
#include "dbscan.h"

#include <cstring>

namespace seq {

namespace {

constexpr uint64_t kPollBytes = uint64_t{1} << 24;  // text scanned between polls

// What a byte is inside a sequence.
enum Residue : uint8_t {
  NOT_RESIDUE = 0,
  ANY_RESIDUE,  // A C G X: a base and an amino acid alike
  LETTER_T,     // thymine, or threonine
  LETTER_U,     // uracil
  AMINO_ONLY,   // an amino acid that is no base
};

struct ResidueTable {
  Residue of[256] = {};
  ResidueTable() {
    for (const char* p = "ACGX"; *p != '\0'; p++) of[static_cast<uint8_t>(*p)] = ANY_RESIDUE;
    for (const char* p = "RNDQEHILKMFPSWYV"; *p != '\0'; p++) of[static_cast<uint8_t>(*p)] = AMINO_ONLY;
    of['T'] = LETTER_T;
    of['U'] = LETTER_U;
  }
};
const ResidueTable kResidues;

// 1 when text[i..] begins with tag, 0 when it does not, -1 when the text ends
// before that can be told.
int tag_at(const char* text, uint64_t n, uint64_t i, const char* tag) {
  for (uint64_t k = 0; tag[k] != '\0'; k++) {
    if (i + k >= n) return -1;
    if (text[i + k] != tag[k]) return 0;
  }
  return 1;
}

class Scanner {
 public:
  Scanner(const char* text, uint64_t n, PollFn poll) : text_(text), n_(n), poll_(poll) {}

  DbScan run() {
    uint64_t next_poll = kPollBytes;
    while (i_ < n_ && r_.outcome == DbScan::Ok) {
      if (i_ >= next_poll) {
        if (poll_ != nullptr) poll_();
        next_poll = i_ + kPollBytes;
      }
      if (r_.state == 2) sequence();
      else if (to_next_tag()) r_.state == 0 ? outside_entry() : inside_entry();
    }
    if (r_.outcome == DbScan::Ok && r_.state != 0) r_.outcome = DbScan::Truncated;
    return std::move(r_);
  }

 private:
  bool to_next_tag() {
    const void* p = std::memchr(text_ + i_, '<', static_cast<size_t>(n_ - i_));
    i_ = p == nullptr ? n_ : static_cast<uint64_t>(static_cast<const char*>(p) - text_);
    return p != nullptr;
  }

  // Reads the tag at i_: 1 it is there, 0 it is not, and at -1 the scan ends.
  int tag(const char* t) {
    int found = tag_at(text_, n_, i_, t);
    if (found < 0) fail(DbScan::EndsInTag);
    return found;
  }

  void fail(DbScan::Outcome outcome) {
    r_.outcome = outcome;
    r_.position = i_;
  }

  void outside_entry() {
    int entry = tag("<E>");
    if (entry < 0) return;
    if (entry > 0) {
      r_.entries.push_back(i_);
      r_.state = 1;
      i_ += 3;
      return;
    }
    int open = tag("<SEQ>");
    if (open > 0) fail(DbScan::InvalidCharacter);
    else if (open == 0) i_++;
  }

  void inside_entry() {
    int end = tag("</E>");
    if (end < 0) return;
    if (end > 0) {
      r_.state = 0;
      i_ += 4;
      return;
    }
    int open = tag("<SEQ>");
    if (open < 0) return;
    if (open > 0) {
      r_.sequences++;
      r_.state = 2;
      i_ += 5;
      return;
    }
    int close = tag("</SEQ>");
    if (close > 0) fail(DbScan::InvalidCharacter);
    else if (close == 0) i_++;
  }

  // The characters of a sequence, up to and including its closing tag.
  void sequence() {
    while (i_ < n_) {
      uint8_t c = static_cast<uint8_t>(text_[i_]);
      if (c == '<') {
        sequence_end();
        return;
      }
      if (!residue(kResidues.of[c])) {
        fail(DbScan::InvalidCharacter);
        return;
      }
      r_.TotAA++;
      i_++;
    }
  }

  void sequence_end() {
    int end = tag("</E>");
    if (end < 0) return;
    if (end > 0) {
      r_.state = 0;
      i_ += 4;
      return;
    }
    int close = tag("</SEQ>");
    if (close > 0) {
      r_.state = 1;
      i_ += 6;
    } else if (close == 0) {
      fail(DbScan::InvalidCharacter);
    }
  }

  // Folds one residue into the type; false when the type cannot take it. A U
  // after any T makes the database Mixed, whichever came first.
  bool residue(Residue what) {
    DbType& t = r_.type;
    switch (what) {
      case ANY_RESIDUE:
        return true;
      case LETTER_T:
        seen_t_ = true;
        if (t == DB_RNA) t = DB_MIXED;
        return true;
      case LETTER_U:
        if (t == DB_PEPTIDE) return false;
        if (t == DB_DNA) t = seen_t_ ? DB_MIXED : DB_RNA;
        return true;
      case AMINO_ONLY:
        if (t == DB_RNA || t == DB_MIXED) return false;
        t = DB_PEPTIDE;
        return true;
      case NOT_RESIDUE:
        break;
    }
    return false;
  }

  const char* text_;
  uint64_t n_;
  PollFn poll_;
  uint64_t i_ = 0;
  bool seen_t_ = false;
  DbScan r_;
};

}  // namespace

const char* DbTypeName(DbType t) {
  switch (t) {
    case DB_DNA: return "DNA";
    case DB_PEPTIDE: return "Peptide";
    case DB_RNA: return "RNA";
    case DB_MIXED: break;
  }
  return "Mixed";
}

DbScan PreProScan(const char* text, uint64_t n, PollFn poll) { return Scanner(text, n, poll).run(); }

template <class Off>
uint64_t FillSequenceOffsets(const char* text, uint64_t n, Off* pos, uint64_t count, PollFn poll) {
  uint64_t found = 0, i = 0, next_poll = kPollBytes;
  while (i < n) {
    if (i >= next_poll) {
      if (poll != nullptr) poll();
      next_poll = i + kPollBytes;
    }
    const void* open = memmem(text + i, static_cast<size_t>(n - i), "<SEQ>", 5);
    if (open == nullptr) break;
    i = static_cast<uint64_t>(static_cast<const char*>(open) - text) + 5;
    const void* close = std::memchr(text + i, '<', static_cast<size_t>(n - i));
    uint64_t end = close == nullptr ? n : static_cast<uint64_t>(static_cast<const char*>(close) - text);
    for (; i < end; i++, found++)
      if (found < count) pos[found] = static_cast<Off>(i);
  }
  return found;
}

template uint64_t FillSequenceOffsets<uint32_t>(const char*, uint64_t, uint32_t*, uint64_t, PollFn);
template uint64_t FillSequenceOffsets<uint64_t>(const char*, uint64_t, uint64_t*, uint64_t, PollFn);

}  // namespace seq
