// Built-in adapters of the database loader, the index queries and the text
// searches, and their install: the printer's references into the database,
// the option mapsize and the search cache's collection hook.
#include "db_builtins.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "interp/host.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/output.h"
#include "kernel/printer.h"
#include "kernel/printhooks.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "seq/database.h"
#include "seq/dbquery.h"
#include "seq/records.h"
#include "seq/textsearch.h"

namespace seq {

using namespace kernel;
using interp::BuiltinArgs;

namespace {

// A string argument: a name, a string, or a database (its whole text).
bool text_like(ALGEB x) { return is_string(x) || is_kind(x, DNAFILE); }

// Rejects anything that is not a name, string or database before converting, so a database
// argument yields its whole text.
const char* chars_of(const BuiltinArgs& b, long i) {
  if (!text_like(b.a(i))) interp::wrong_type(b);
  return interp::toCharptr(b.a(i));
}
long len_of(const BuiltinArgs& b, long i) { return interp::charlen(b.a(i)); }

// An integer argument (an immediate, or a NUMBER with an integral value).
long integer_arg(const BuiltinArgs& b, long i) {
  // A non-finite number is rejected as a wrong type before intvalue converts it.
  ALGEB x = b.a(i);
  if (!integer(x) || !std::isfinite(DBL(x))) interp::wrong_type(b);
  return intvalue(x);
}

// The database of DB, with an index.
const DatabaseRec* indexed(ALGEB db) {
  const DatabaseRec* r = DB_of(DatabaseOf(db));
  // Index queries need the pattern index; a database without one stops with a user error instead
  // of reading an empty index.
  if (r->PatSwap == PAT_EMPTY) userror("database has no index");
  return r;
}

// "Entry k"-style results: 1-based index positions.
ALGEB pat_entry(long first, long last) {
  ALGEB head = naminstall("PatEntry");
  // The returned value is PatEntry(first+1..last+1), shifting 0-based index positions to 1-based;
  // for example, positions 0..4 become PatEntry(1..5).
  interp::eval(head);  // as any name in an expression: a library definition may load
  return New3(FUNCTION, head, New3(RANGE, Newint(first + 1), Newint(last + 1)));
}

ALGEB bi_ReadDb(BuiltinArgs& b) { return ReadDb(b.a(1)); }

ALGEB bi_CaseSearchString(BuiltinArgs& b) {
  return Newint(CaseSearchString(chars_of(b, 1), len_of(b, 1), chars_of(b, 2), len_of(b, 2)));
}

ALGEB bi_SearchString(BuiltinArgs& b) {
  return Newint(SearchString(chars_of(b, 1), len_of(b, 1), chars_of(b, 2), len_of(b, 2)));
}

ALGEB bi_GetMostFrequentGrams(BuiltinArgs& b) {
  long n = integer_arg(b, 1), k = integer_arg(b, 2);
  // A negative count or a gram length below 1 is reported as a wrong argument type.
  if (n < 0 || k < 1) interp::wrong_type(b);
  const DatabaseRec* db = indexed(nullptr);
  std::vector<GramRange> grams = MostFrequentGrams(db, n, k, PollInterrupt);
  char line[200];
  // The header gives how many grams were actually found, which can be fewer than n.
  std::snprintf(line, sizeof line, "The %ld most frequent strings of length %ld or longer are:", static_cast<long>(grams.size()), k);
  mendline();
  prpart(line);
  mendline();
  for (const GramRange& g : grams) {
    // PatAt turns the index position into a text offset; at most k characters are printed, clipped
    // at the text end (TotChars 100, at 98, k 5 prints 2).
    uint64_t at = PatAt(db, static_cast<uint64_t>(g.from));
    long count = g.to - g.from + 1;
    prpart("\t");
    printstr(db->string + at, static_cast<long>(std::min<uint64_t>(static_cast<uint64_t>(k), db->TotChars - at)));
    std::snprintf(line, sizeof line, " occurs %ld times", count);
    prpart(line);
    // The count without overlapping occurrences is printed only when it differs from the plain
    // count.
    long apart = compute_maxk(db, g.from, g.to, k, k);
    if (apart != count) {
      std::snprintf(line, sizeof line, " (%ld without overlaps)", apart);
      prpart(line);
    }
    mendline();
  }
  return null;
}

ALGEB bi_SearchSeqDb(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  const DatabaseRec* db = indexed(nullptr);
  // Each string is looked up as a prefix range of the index.
  auto range_of = [&](ALGEB s) { return SearchPepDFR(db, interp::toCharptr(s), interp::charlen(s)); };
  if (is_string(x)) {
    PatRange r = range_of(x);
    return pat_entry(r.first, r.last);
  }
  // For a range of two strings, the first position comes from the lower string's range and the
  // last from the upper's, so the result covers every entry in between.
  if (is_kind(x, RANGE) && is_string(S(x, 1)) && is_string(S(x, 2)))
    return pat_entry(range_of(S(x, 1)).first, range_of(S(x, 2)).last);
  userror("invalid argument");
}

// Both approximate searches share this path; indels true allows insertions and deletions, false
// allows only substitutions, with k as the error bound.
ALGEB approx_search(BuiltinArgs& b, bool indels) {
  const char* pat = chars_of(b, 1);
  const char* text = chars_of(b, 2);
  long k = integer_arg(b, 3);
  return Newint(ApproxSearchString(pat, len_of(b, 1), text, len_of(b, 2), b.a(2), k, indels, PollInterrupt));
}
ALGEB bi_ApproxSearchString(BuiltinArgs& b) { return approx_search(b, true); }
ALGEB bi_HammingSearchString(BuiltinArgs& b) { return approx_search(b, false); }

ALGEB bi_SearchTag(BuiltinArgs& b) {
  if (!is_string(b.a(1))) interp::wrong_type(b);
  return SearchTagText(interp::toCharptr(b.a(1)), len_of(b, 1), chars_of(b, 2), len_of(b, 2));
}

ALGEB bi_FindLongestRep(BuiltinArgs& b) {
  if (b.n < 1 || !is_kind(b.a(1), DNAFILE)) interp::wrong_type(b);
  // The length and bonus default to 0, and a length of 0 means only the single longest repeat is
  // searched for.
  long len = b.n >= 2 ? integer_arg(b, 2) : 0;
  long bonus = b.n >= 3 ? integer_arg(b, 3) : 0;
  const DatabaseRec* db = indexed(b.a(1));
  auto match = [](const Repeat& r) {
    // Repeat lengths are clipped to INT32_MAX to fit the match's length fields.
    auto length = static_cast<int32_t>(std::min<uint64_t>(r.length, INT32_MAX));
    return NewMatch(0, static_cast<long>(r.offset1), static_cast<long>(r.offset2), 0, 0, length, length);
  };
  if (len == 0) {
    Repeat best{};
    bool found = LongestRepeat(db, &best, PollInterrupt);
    // When nothing repeats, this prints a length of 0 and the built-in returns null.
    kernel::SayOnStdout("The longest repetition is %lu chars long\n",
                        static_cast<unsigned long>(found ? best.length : 0));
    return found ? match(best) : null;
  }
  // Any nonzero length below 3, negatives included, is rejected.
  if (len < 3) userror("length too short for FindLongestRep");
  std::vector<Repeat> repeats = RepeatsOfLength(db, len, bonus, PollInterrupt);
  // The sequence is made one slot larger than the repeat count; elements 1..size are filled in
  // repeat order.
  ALGEB elems = Newl1(repeats.size() + 1, EXPSEQ);
  for (size_t i = 0; i < repeats.size(); i++) S(elems, static_cast<long>(i) + 1) = match(repeats[i]);
  return New2(LIST, elems);
}

ALGEB bi_GetOffset(BuiltinArgs& b) { return Newint(GetOffset(b.a(1), DatabaseOf(b.n >= 2 ? b.a(2) : nullptr))); }

ALGEB bi_GetEntryNumber(BuiltinArgs& b) {
  return Newint(GetEntryNumber(b.a(1), DatabaseOf(b.n >= 2 ? b.a(2) : nullptr)));
}

long entry_number_hook(ALGEB db, unsigned long off) { return EntryNumberAt(DB_of(db), off); }

}  // namespace

ALGEB SearchTagText(const char* tag, long taglen, const char* text, long n) {
  long start, len;
  // A missing tag and an empty tag body give the same result.
  if (!FindTagContents(tag, taglen, text, n, &start, &len) || len == 0) return OneChar[0];
  // A view even of one character (not the shared one-character string), so
  // that the contents keep their place in the text: GetOffset and
  // GetEntryNumber find a one-letter sequence of the database.
  return NewView(text + start, len);
}

void BindDatabaseBuiltins(interp::BindFn bind) {
  // The numbers are the built-in identifiers listed in the header; each is bound to exactly one
  // adapter.
  bind(151, bi_ReadDb, nullptr);
  bind(156, bi_CaseSearchString, nullptr);
  bind(160, bi_GetMostFrequentGrams, nullptr);
  bind(166, bi_SearchString, nullptr);
  bind(176, bi_SearchSeqDb, nullptr);
  bind(183, bi_ApproxSearchString, nullptr);
  bind(190, bi_SearchTag, nullptr);
  bind(197, bi_HammingSearchString, nullptr);
  bind(300, bi_FindLongestRep, nullptr);
  bind(309, bi_GetOffset, nullptr);
  bind(311, bi_GetEntryNumber, nullptr);
}

void InstallDatabaseState() {
  // EntryNumberHook lets the printer map a text offset to an entry of the current database.
  EntryNumberHook = entry_number_hook;
  SearchTagHook = [](const char* tag, const char* text, long n) {
    // The tag is measured with strlen, so the printer must pass a NUL-terminated tag.
    return SearchTagText(tag, static_cast<long>(std::strlen(tag)), text, n);
  };
  // Approximate-search results are cached between calls; the cache is emptied at each collection.
  RegisterCollectionHook(ClearApproxCache);
}

}  // namespace seq
