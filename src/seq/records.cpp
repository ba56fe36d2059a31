// Offset accessors, database selections and the Match constructor.
#include "records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "interp/host.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace seq {

using namespace kernel;

// Reads and writes a database's entry offsets and suffix index, answers field selections on a
// database value, and builds Match records. The offset accessors choose the 32-bit or 64-bit array
// by DB_Is64, and for the index they also swap bytes when PatSwap is 1. DatabaseSel dispatches on
// the selector's spelling, reads entry and Pat elements through those accessors, and passes any
// further indices on to the interpreter's selector walk. MatchCons and MatchFromFields check their
// arguments by position and both end in NewMatch. An offset outside the database text is an
// address difference, which TextSpanAt and known_offset map back to a live text of the store.
uint64_t EntryOffsetAt(const DatabaseRec* db, uint64_t k) {
  return DB_Is64(db) ? db->EntryOffset64[k] : db->EntryOffset[k];
}

// On a 32-bit database only the low 32 bits of offset are kept; no range is checked here.
void SetEntryOffset(DatabaseRec* db, uint64_t k, uint64_t offset) {
  if (DB_Is64(db)) db->EntryOffset64[k] = offset;
  else db->EntryOffset[k] = static_cast<uint32_t>(offset);
}

namespace {

// An index counts only when PatSwap is not PAT_EMPTY and the array of the database's own width is
// allocated.
bool has_index(const DatabaseRec* db) {
  return db->PatSwap != PAT_EMPTY && (DB_Is64(db) ? db->PatCache64 != nullptr : db->PatCache != nullptr);
}

}  // namespace

uint64_t PatAt(const DatabaseRec* db, uint64_t k) {
  if (!has_index(db)) userror("invalid selector for database");
  uint64_t offset;
  if (DB_Is64(db)) {
    // A swapped 64-bit index is refused rather than read; SetPat refuses it the same way.
    if (db->PatSwap == 1) userror("Fixme swap64");
    offset = db->PatCache64[k];
  } else {
    uint32_t v = db->PatCache[k];
    // With PatSwap 1, a stored 0x01000000 reads as offset 1.
    offset = db->PatSwap == 1 ? __builtin_bswap32(v) : v;
  }
  // The index is a file: a damaged or foreign one must not lead a reader
  // outside the text.
  if (offset >= db->TotChars) userror("index file is corrupt");
  return offset;
}

void SetPat(DatabaseRec* db, uint64_t k, uint64_t offset) {
  if (DB_Is64(db)) {
    if (db->PatSwap == 1) userror("Fixme swap64");
    db->PatCache64[k] = offset;
  } else {
    uint32_t v = static_cast<uint32_t>(offset);
    // Swapping on the way in lets PatAt's swap on the way out give back offset; unlike PatAt,
    // nothing is checked against TotChars.
    db->PatCache[k] = db->PatSwap == 1 ? __builtin_bswap32(v) : v;
  }
}

namespace {

[[noreturn]] void invalid_selector() { userror("invalid selector for database"); }

// The one index that must follow position i and end the walk, or invalid.
long last_position(ALGEB t, long i) {
  // The index must be the last one of t and an immediate integer, so DB[entry, k] and DB[Pat, k]
  // always end the walk.
  if (i + 2 != LENGTH(t)) invalid_selector();
  ALGEB k = S(t, i + 1);
  if (!IMMINT(k)) invalid_selector();
  return IMMVAL(k);
}

// The walk goes on in v from the index after i.
ALGEB go_on(ALGEB v, ALGEB t, long i) { return i + 1 < LENGTH(t) ? interp::selector(v, t, i + 1, nullptr) : v; }

}  // namespace

ALGEB DatabaseSel(ALGEB s, ALGEB t, long i, ALGEB val) {
  if (val != nullptr) userror("cannot assign to database");
  const DatabaseRec* db = DB_of(s);
  ALGEB x = S(t, i);
  // A selector may be a name or a text, and spelled() matches either; an integer or any other kind
  // is refused.
  if (IMMINT(x) || (ID(x) != NAME && ID(x) != TEXT)) invalid_selector();
  if (spelled(x, "FileName"))
    return go_on(NewTextOf(db->FileName, static_cast<long>(strnlen(db->FileName, sizeof db->FileName))), t, i);
  if (spelled(x, "string")) {
    // DB[string, k] with a final integer k gives the k-th character (1-based) and ends the walk;
    // any other form gives the whole text as a view, and later indices walk inside it.
    if (i + 2 == LENGTH(t) && IMMINT(S(t, i + 1))) {
      long k = IMMVAL(S(t, i + 1));
      if (k < 1 || static_cast<unsigned long>(k) > db->TotChars) userror("cannot apply selector on object");
      return OneChar[static_cast<unsigned char>(db->string[k - 1])];
    }
    return go_on(NewView(db->string, static_cast<long>(db->TotChars)), t, i);
  }
  if (spelled(x, "TotChars")) return go_on(Newint(static_cast<long>(db->TotChars)), t, i);
  if (spelled(x, "TotEntries")) return go_on(Newint(static_cast<long>(db->TotEntries)), t, i);
  if (spelled(x, "TotAA")) return go_on(Newint(static_cast<long>(db->TotAA)), t, i);
  if (spelled(x, "type")) return go_on(db->type, t, i);
  if (spelled(x, "entry") || spelled(x, "Entry")) {
    long k = last_position(t, i);
    // k may run to TotEntries + 1, which answers TotChars, the end of the text; entry k + 1 minus
    // entry k is then the length of entry k. With 3 entries, DB[entry, 4] is TotChars.
    if (k < 1 || static_cast<unsigned long>(k) > db->TotEntries + 1) invalid_selector();
    if (static_cast<unsigned long>(k) == db->TotEntries + 1) return Newint(static_cast<long>(db->TotChars));
    return Newint(static_cast<long>(EntryOffsetAt(db, static_cast<uint64_t>(k - 1))));
  }
  if (spelled(x, "Pat")) {
    long k = last_position(t, i);
    if (k < 1 || static_cast<unsigned long>(k) > db->TotAA) invalid_selector();
    return Newint(static_cast<long>(PatAt(db, static_cast<uint64_t>(k - 1))));
  }
  // No selector name matched.
  invalid_selector();
}

bool TextSpanAt(const DatabaseRec* db, long off, TextSpan& span) {
  // Offsets inside the database text are answered from its bounds without searching the store.
  if (off >= 0 && static_cast<unsigned long>(off) < db->TotChars) {
    span = TextSpan{db->string, db->string + db->TotChars};
    return true;
  }
  // Offsets of other texts are address differences, wrapping as integers.
  const char* p = TextAt(db->string, off);
  // Any other address is looked up among the store's texts, and it counts only if it lies inside
  // the characters of the text found.
  ALGEB t = FindTextHead(p);
  if (t == nullptr || IMMINT(t) || ID(t) != TEXT) return false;
  span = TextSpan{TEXTCHARS(t), TEXTCHARS(t) + TEXTLEN(t)};
  return p >= span.start && p < span.end;
}

bool StretchValid(const DatabaseRec* db, long off, long len) {
  TextSpan span;
  if (len < 1 || !TextSpanAt(db, off, span)) return false;
  const char* p = TextAt(db->string, off);
  // The stretch must end by the end of its text: with p two characters before the end, len 2
  // passes and len 3 fails.
  return static_cast<unsigned long>(len) <= static_cast<unsigned long>(span.end - p);
}

ALGEB NewMatch(double sim, long offset1, long offset2, float pam, float variance, int32_t length1, int32_t length2) {
  ALGEB m = Newl1(sizeof(MatchRec) / sizeof(WORD), MATCH);
  MatchRec* r = Match_of(m);
  r->Sim = sim;
  r->Offset1 = offset1;
  r->Offset2 = offset2;
  r->PamNumber = pam;
  r->PamVariance = variance;
  r->Length1 = length1;
  r->Length2 = length2;
  return m;
}

namespace {

[[noreturn]] void bad_match_argument(long position) {
  // Positions 1 to 3 take st, nd and rd; every other position takes th, as in 5th.
  static const char* const suffix[] = {"th", "st", "nd", "rd"};
  char msg[128];
  std::snprintf(msg, sizeof msg, "%ld%s argument of Match is incorrect (or could not be converted to the correct type)",
                position, suffix[position <= 3 ? position : 0]);
  userror(msg);
}

double match_number(ALGEB t, long position) {
  ALGEB x = S(t, position);
  if (!numeric(x)) bad_match_argument(position);
  return DBL(x);
}

// A length fits the record's 32-bit field or is refused.
int32_t match_length(ALGEB t, long position) {
  ALGEB x = S(t, position);
  if (!integer(x)) bad_match_argument(position);
  long v = intvalue(x);
  // A length outside the 32-bit field is refused, not truncated.
  if (v < INT32_MIN || v > INT32_MAX) bad_match_argument(position);
  return static_cast<int32_t>(v);
}

// An integer is the offset itself; anything else gives its sequence through
// its class's Sequence method, and the offset is where that string starts,
// counted from the first character of the database text.
long match_offset(ALGEB t, long position, const DatabaseRec* db) {
  ALGEB x = S(t, position);
  if (integer(x)) return intvalue(x);
  // A name returned by Sequence is turned into a string, and anything that is still not a text is
  // refused.
  ALGEB sequence = interp::CallPolymorphic(New2(EXPSEQ, x), naminstall("Sequence"));
  if (sequence != nullptr && !IMMINT(sequence) && ID(sequence) == NAME) sequence = CreateString(NAMECHARS(sequence));
  if (sequence == nullptr || IMMINT(sequence) || ID(sequence) != TEXT) bad_match_argument(position);
  return static_cast<long>(reinterpret_cast<uintptr_t>(TEXTCHARS(sequence)) - reinterpret_cast<uintptr_t>(db->string));
}

// Whether the character at offset from the database text lies in a known text.
bool known_offset(const DatabaseRec* db, long offset) {
  uintptr_t at = reinterpret_cast<uintptr_t>(db->string) + static_cast<uintptr_t>(offset);
  return FindTextHead(reinterpret_cast<const char*>(at)) != nullptr;
}

}  // namespace

ALGEB MatchFromFields(ALGEB t) {
  double sim = match_number(t, 1);
  // Offset1 and Offset2 are only checked as numbers here; their values are read again with
  // intvalue below.
  match_number(t, 2);
  match_number(t, 3);
  auto pam = static_cast<float>(match_number(t, 4));
  auto variance = static_cast<float>(match_number(t, 5));
  int32_t length1 = match_length(t, 6), length2 = match_length(t, 7);
  return NewMatch(sim, intvalue(S(t, 2)), intvalue(S(t, 3)), pam, variance, length1, length2);
}

ALGEB MatchCons(ALGEB t) {
  ALGEB dbv = IniValue(ININDB);
  // A Match needs DB to hold a database, whose text is the origin of every offset.
  if (dbv == nullptr || IMMINT(dbv) || ID(dbv) != DNAFILE) userror("DB must be assigned before building a Match");
  const DatabaseRec* db = DB_of(dbv);
  long n = LENGTH(t) - 1;
  if (n != 2 && n != 3 && (n < 5 || n > 7)) userror("invalid number of arguments for Match");
  // Argument positions of the fields; the arguments are checked from the last.
  long first = n == 2 ? 1 : 2;  // Offset1
  float pam_variance = n >= 7 ? static_cast<float>(match_number(t, 7)) : 0;
  float pam_number = n >= 6 ? static_cast<float>(match_number(t, 6)) : 0;
  int32_t length2 = n >= 5 ? match_length(t, 5) : 0;
  int32_t length1 = n >= 5 ? match_length(t, 4) : 0;
  long offset1 = match_offset(t, first, db);
  long offset2 = match_offset(t, first + 1, db);
  double sim = n >= 3 ? match_number(t, 1) : 0;
  // Each offset must land in a text of the store, so a plain integer offset pointing nowhere is
  // refused.
  if (!known_offset(db, offset1)) userror("Offset1 in Match is not a correct offset, use GetOffset in Match structure");
  if (!known_offset(db, offset2)) userror("Offset2 in Match is not a correct offset, use GetOffset in Match structure");
  return NewMatch(sim, offset1, offset2, pam_number, pam_variance, length1, length2);
}

}  // namespace seq
