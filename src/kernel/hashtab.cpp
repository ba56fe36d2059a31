// Hash tables, the name table and the structural hash of values.
#include "hashtab.h"

#include <cmath>
#include <cstring>

#include "errors.h"
#include "records.h"
#include "stackguard.h"
#include "walkpath.h"
#include "store.h"

namespace kernel {

ALGEB nametab;
ALGEB remembertab;

namespace {

// A new bucket of 7 words holds three pairs at words 1-2, 3-4 and 5-6: the first gets the inserted
// entry and the last stays free.
constexpr long kNewBucketWords = 7;
constexpr long kHashChars = 200;   // characters of a string that its hash looks at
constexpr long kEmptyHashFix = 1;  // stands for a string hash that wrapped to 0

// The header's generation tag, so a bucket can be put into the same generation as its table.
inline WORD tag_of(ALGEB x) { return x[0] & MASKGC; }

// A polynomial step with multiplier 131 that wraps modulo 2^64.
inline uint64_t fold(uint64_t r, uint64_t v) { return r * 131 + v; }

// Keeps the low 53 bits so a hash fits exactly in a double; never 0.
inline long final_hash(uint64_t r) {
  r &= (1ULL << 53) - 1;
  return r == 0 ? 1 : static_cast<long>(r);
}

uint64_t fold_chars(uint64_t r, const char* s, long n) {
  // Only the first 200 characters are folded, so two strings of equal length that share those 200
  // characters hash alike (the seed carries the length).
  long m = n < kHashChars ? n : kHashChars;
  for (long i = 0; i < m; i++) r = fold(r, static_cast<uint64_t>(static_cast<long>(static_cast<signed char>(s[i]))));
  return r;
}

// The word positions a hash samples from a composite of L words.
template <typename Fn>
uint64_t fold_sampled(uint64_t r, long L, Fn value_at) {
  // Short composites fold every word 1 .. L-1; longer ones fold five spread positions, e.g. L = 24
  // samples words 1, 2, 14, 18 and 22.
  if (L <= 6) {
    for (long i = 1; i < L; i++) r = fold(r, value_at(i));
    return r;
  }
  const long positions[5] = {1, 2, 7 * L / 12, 3 * L / 4, 11 * L / 12};
  for (long i : positions) r = fold(r, value_at(i));
  return r;
}

long hash_database(ALGEB x) {
  DatabaseRec* db = DB_of(x);
  // A database with no file name gets one fixed hash.
  if (db->FileName[0] == '\0') return 0xc000000000000L;
  uint64_t r = static_cast<uint64_t>(DNAFILE);
  // The whole file name is folded, with no 200-character cap.
  for (const char* c = db->FileName; *c != '\0'; c++)
    r = fold(r, static_cast<uint64_t>(static_cast<long>(static_cast<signed char>(*c))));
  return final_hash(r);
}

long hash_daymatrix(ALGEB x) {
  DayMatrixRec* dm = DM_of(x);
  uint64_t r = static_cast<uint64_t>(DAYMATRIX);
  r = fold(r, static_cast<uint64_t>(hashalg(dm->type)));
  if (dm->Mapping != nullptr) r = fold(r, static_cast<uint64_t>(hashalg(dm->Mapping)));
  r = fold(r, static_cast<uint64_t>(hashalg(dm->logPAM1)));
  r = fold(r, static_cast<uint64_t>(hashdouble(dm->PamNumber)));
  return final_hash(r);
}

long hash_match(ALGEB x) {
  MatchRec* m = Match_of(x);
  uint64_t r = static_cast<uint64_t>(MATCH);
  r = fold(r, static_cast<uint64_t>(m->Offset1));
  r = fold(r, static_cast<uint64_t>(m->Offset2));
  r = fold(r, static_cast<uint64_t>(hashdouble(static_cast<double>(m->PamNumber))));
  r = fold(r, static_cast<uint64_t>(static_cast<long>(m->Length1)));
  r = fold(r, static_cast<uint64_t>(static_cast<long>(m->Length2)));
  return final_hash(r);
}

}  // namespace

ALGEB NewHashTab(long words) { return Newl1(static_cast<unsigned long>(words), HASHTAB); }

long hash_slot(long h, long L) {
  // C++ `%` keeps the dividend's sign, so both branches land in 1 .. L-1: with L = 997, h = 1000
  // gives 4+1 = 5 and h = -1 gives -1+997 = 996.
  long r = h % (L - 1);
  return r >= 0 ? r + 1 : r + L;
}

ALGEB search(long h, ALGEB tab) {
  // Only the first pair with hash h is returned; pairs of the same hash may follow it, and callers
  // needing an exact match scan on from it, as srchname does.
  ALGEB bucket = S(tab, hash_slot(h, LENGTH(tab)));
  if (bucket == nullptr) return NOTFOUND();
  for (ALGEB pair = bucket + 1; pair[0] != 0; pair += 2)
    if (pair[0] == h) return pair;
  return NOTFOUND();
}

ALGEB hashinsert(long h, ALGEB value, ALGEB tab) {
  long slot = hash_slot(h, LENGTH(tab));
  ALGEB bucket = S(tab, slot);
  if (bucket == nullptr) {
    bucket = Newl1(kNewBucketWords, HASH);
    // The bucket's header tag is replaced by the table's, so the bucket belongs to the table's
    // generation rather than the current one.
    bucket[0] = (bucket[0] & COMPLGC) | tag_of(tab);
    bucket[1] = h;
    S(bucket, 2) = value;
    S(tab, slot) = bucket;
    return bucket + 1;
  }
  long L = LENGTH(bucket);
  // Word L-4 is the hash of the second-to-last pair; once it is used, only the last free pair is
  // left. The bucket then grows by an even count, e.g. 7 words become 17.
  if (bucket[L - 4] != 0) {
    bucket = enlarge(bucket, (L / 10) * 2 + 10);
    bucket[0] = (bucket[0] & COMPLGC) | tag_of(tab);
    S(tab, slot) = bucket;
    L = LENGTH(bucket);
  }
  // Used pairs are contiguous, so a binary search over odd positions finds the first free pair. lo
  // is always used (or -1) and hi always free. With L = 7 and one used pair: mid 3 is free, mid 1
  // is used, and hi ends at 3.
  long lo = -1, hi = L - 2;
  while (hi - lo > 2) {
    long mid = ((hi + lo) / 2) | 1;
    if (bucket[mid] == 0) hi = mid;
    else lo = mid;
  }
  // No duplicate check is made: the same hash is stored again.
  bucket[hi] = h;
  S(bucket, hi + 1) = value;
  return bucket + hi;
}

long hashstring(const char* s) {
  uint64_t h = 1;
  // Every character is folded, unlike the 200-character cap of hashalg, so this hash differs from
  // hashalg of the same NAME.
  for (; *s != '\0'; s++) h = h * 1664525 + static_cast<uint64_t>(static_cast<long>(static_cast<signed char>(*s)));
  // 0 marks a free pair, so a hash that wraps to 0 must not be stored as such.
  return h == 0 ? kEmptyHashFix : static_cast<long>(h);
}

ALGEB srchname(const char* s) {
  long h = hashstring(s);
  ALGEB pair = search(h, nametab);
  if (pair == NOTFOUND()) return pair;
  // Different spellings can share a hash, so each pair with hash h is checked by its spelling.
  for (; pair[0] != 0; pair += 2)
    if (pair[0] == h && std::strcmp(NAMECHARS(S(pair, 1)), s) == 0) return pair;
  return NOTFOUND();
}

ALGEB SettingValue(const char* s) {
  ALGEB pair = srchname(s);
  return pair == NOTFOUND() ? nullptr : S(S(pair, 1), 1);
}

ALGEB naminstall(const char* s) {
  ALGEB pair = srchname(s);
  if (pair != NOTFOUND()) return S(pair, 1);
  size_t len = std::strlen(s);
  if (len >= MAX_NAME_LENGTH) userror("name too long");
  // The len characters and their NUL take len+1 bytes, which fit in len/8+1 words; e.g. len 8
  // needs 9 bytes, in 2 words.
  ALGEB name = Newl1(len / 8 + 3, NAME);
  std::memcpy(NAMECHARS(name), s, len + 1);
  hashinsert(hashstring(NAMECHARS(name)), name, nametab);
  return name;
}

long hashdouble(double d) {
  // Values the arithmetic below cannot carry get fixed hashes.
  if (std::isnan(d)) return 0x7ff8000000000001L;
  if (std::isinf(d)) return d > 0 ? 0x7ff0000000000003L : -0x7ff0000000000003L;
  // For an integral d the fraction is 0, so y = 2d+1 (d = 3 gives 7). For d = 0.25, x = 1.5 and y
  // = rint(1.5 + 527364.5) = 527366. When 2d+1 overflows, d itself is used.
  double x = 2 * d + 1;
  double y = std::isinf(x) ? d : std::rint(x + 1054729 * (x - std::floor(x)));
  // fmod keeps the magnitude below 2^63, so the cast to long cannot overflow.
  return static_cast<long>(std::fmod(y, 9223372036854775808.0));
}

namespace {
// Holds the values on the current recursion path of hashalg, so a cycle can be seen.
WalkPath<const void*> hash_path;
}  // namespace

long hashalg(ALGEB x) {
  if (IMMINT(x) || x == nullptr) return I(x);
  WORD K = ID(x);
  long L = LENGTH(x);
  switch (CASE_ID(x)) {
    case 4:  // NUMBER
      return final_hash(static_cast<uint64_t>(hashdouble(NUMVAL(x))));
    case 5: {  // NAME
      long n = static_cast<long>(std::strlen(NAMECHARS(x)));
      // A NAME is seeded with TEXT like a string, so a name and a string with the same characters
      // hash alike.
      return final_hash(fold_chars(static_cast<uint64_t>(TEXT + n), NAMECHARS(x), n));
    }
    case 41:  // TEXT
      return final_hash(fold_chars(static_cast<uint64_t>(TEXT + TEXTLEN(x)), TEXTCHARS(x), TEXTLEN(x)));
    case 27: {  // LISTNUM: agrees with the hash of the list of the same numbers
      double* v = LISTNUMdata(x);
      uint64_t r = fold_sampled(static_cast<uint64_t>(EXPSEQ + L), L,
                                [&](long i) { return static_cast<uint64_t>(hashdouble(v[i - 1])); });
      return final_hash(r + 0x2d08000000000106ULL);
    }
    case 43: return hash_database(x);
    case 44: return hash_daymatrix(x);
    case 45: return hash_match(x);
    default: break;
  }
  // A value that contains itself would be hashed without end.
  WalkPath<const void*>::Step step(hash_path, x);
  if (step.repeated()) userror("value contains itself");
  // Checks the stack before recursing into the sampled children, since nesting depth is unbounded.
  CheckStack();
  uint64_t r = fold_sampled(static_cast<uint64_t>(K + L), L,
                            [&](long i) { return static_cast<uint64_t>(hashalg(S(x, i))); });
  return final_hash(r);
}

}  // namespace kernel
