// Residue alphabets, the character maps and the genetic code.
#include "alphabet.h"

#include <cmath>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/store.h"
#include "kernel/text.h"

namespace seq {

using kernel::ALGEB;
using kernel::is_string;

const char* const OneA[NAMINO] = {"A", "R", "N", "D", "C", "Q", "E", "G", "H", "I", "L",
                                  "K", "M", "F", "P", "S", "T", "W", "Y", "V", "X", "$"};
const char* const AAA[NAMINO] = {"Ala", "Arg", "Asn", "Asp", "Cys", "Gln", "Glu", "Gly", "His", "Ile", "Leu",
                                 "Lys", "Met", "Phe", "Pro", "Ser", "Thr", "Trp", "Tyr", "Val", "X", "Stop"};
const char* const Amino[NAMINO] = {
    "Alanine",   "Arginine",   "Asparagine", "Aspartic acid", "Cysteine",      "Glutamine",
    "Glutamic acid", "Glycine", "Histidine", "Isoleucine",    "Leucine",       "Lysine",
    "Methionine", "Phenylalanine", "Proline", "Serine",       "Threonine",     "Tryptophan",
    "Tyrosine",  "Valine",     "X",          "Stop"};
const char* const OneB[NBASE] = {"A", "C", "G", "T", "U", "X"};
const char* const BBB[NBASENAME] = {"Ade", "Cyt", "Gua", "Thy", "Ura"};
const char* const Base[NBASENAME] = {"Adenine", "Cytosine", "Guanine", "Thymine", "Uracil"};

int32_t ChartoPos[256];
int32_t BasetoPos[256];

// Rows by first base, A C G T; within a row by second and third base.
const int32_t CodonToA[64] = {
    11, 2,  11, 2,  16, 16, 16, 16, 1,  15, 1,  15, 9,  9,  12, 9,   // K N K N T T T T R S R S I I M I
    5,  8,  5,  8,  14, 14, 14, 14, 1,  1,  1,  1,  10, 10, 10, 10,  // Q H Q H P P P P R R R R L L L L
    6,  3,  6,  3,  0,  0,  0,  0,  7,  7,  7,  7,  19, 19, 19, 19,  // E D E D A A A A G G G G V V V V
    21, 18, 21, 18, 15, 15, 15, 15, 21, 4,  17, 4,  10, 13, 10, 13,  // $ Y $ Y S S S S $ C W C L F L F
};

void InitializeAP() {
  for (int c = 0; c < 256; c++) ChartoPos[c] = BasetoPos[c] = -1;
  for (int i = 0; i <= UNKNOWN_AA; i++) ChartoPos[static_cast<unsigned char>(OneA[i][0])] = i;
  for (int i = 0; i < NBASE; i++) BasetoPos[static_cast<unsigned char>(OneB[i][0])] = i;
}

namespace {

constexpr int BASE_A = 0, BASE_C = 1, BASE_G = 2, BASE_T = 3, BASE_U = 4;

// The base position in the genetic code's numbering, where U counts as T.
inline int code_base(int pos) { return pos == BASE_U ? BASE_T : pos; }

// The first three characters of the len at s equal those of entry; both read
// as ending at their first NUL.
bool same_first_three(const char* s, long len, const char* entry) {
  for (int i = 0; i < 3; i++) {
    char c = i < len ? s[i] : '\0';
    if (c != entry[i]) return false;
    if (c == '\0') return true;
  }
  return true;
}

bool same_name(const char* s, long len, const char* entry) {
  return static_cast<size_t>(len) == std::strlen(entry) && std::memcmp(s, entry, static_cast<size_t>(len)) == 0;
}

int find_name(const char* const* table, int size, const char* s, long len, bool first_three, const char* message) {
  for (int i = 0; i < size; i++)
    if (first_three ? same_first_three(s, len, table[i]) : same_name(s, len, table[i])) return i;
  kernel::userror(message);
}

const char* name_at(const char* const* table, int size, int i, const char* message) {
  if (i < 0 || i >= size) kernel::userror(message);
  return table[i];
}

}  // namespace

int CodonToInt(char c1, char c2, char c3) {
  int p1 = BasetoPos[static_cast<unsigned char>(c1)];
  int p2 = BasetoPos[static_cast<unsigned char>(c2)];
  int p3 = BasetoPos[static_cast<unsigned char>(c3)];
  if (p1 < 0 || p2 < 0 || p3 < 0) kernel::userror("invalid argument for CodonToInt");
  if (p1 == UNKNOWN_BASE || p2 == UNKNOWN_BASE) return UNKNOWN_AA;
  int b1 = code_base(p1), b2 = code_base(p2);
  if (p3 != UNKNOWN_BASE) return CodonToA[16 * b1 + 4 * b2 + code_base(p3)];
  // The third base does not matter in the eight boxes where all four codons
  // code for one amino acid.
  bool fourfold = b2 == BASE_C || ((b1 == BASE_G || b1 == BASE_C) && (b2 == BASE_T || b2 == BASE_G));
  return fourfold ? CodonToA[16 * b1 + 4 * b2] : UNKNOWN_AA;
}

ALGEB antiparallel(const char* s, long len) {
  bool rna = false;
  for (long i = 0; i < len; i++) {
    if (s[i] == 'T') break;
    if (s[i] == 'U') {
      rna = true;
      break;
    }
  }
  ALGEB r = kernel::NewText(len);
  char* out = kernel::TEXTCHARS(r);
  for (long k = 0; k < len; k++) {
    char c;
    switch (s[k]) {
      case 'A': c = rna ? 'U' : 'T'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      case 'T': case 'U': c = 'A'; break;
      default: c = 'X'; break;
    }
    out[len - 1 - k] = c;
  }
  return r;
}

const char* IntToA(int i) { return name_at(OneA, NAMINO, i, "invalid argument for IntToA conversion"); }
const char* IntToAAA(int i) { return name_at(AAA, NAMINO, i, "invalid argument for IntToAAA conversion"); }
const char* IntToAmino(int i) { return name_at(Amino, NAMINO, i, "invalid argument for IntToAmino conversion"); }
const char* IntToB(int i) { return name_at(OneB, NBASE, i, "invalid argument for IntToB conversion"); }
const char* IntToBBB(int i) { return name_at(BBB, NBASENAME, i, "invalid argument for IntToBBB conversion"); }
const char* IntToBase(int i) { return name_at(Base, NBASENAME, i, "invalid argument for IntToBase conversion"); }

int AAAToInt(const char* s, long len) {
  return find_name(AAA, NAMINO, s, len, true, "invalid argument for AAAToInt conversion");
}
int AminoToInt(const char* s, long len) {
  return find_name(Amino, NAMINO, s, len, false, "invalid argument for AminoToInt conversion");
}
int BBBToInt(const char* s, long len) {
  return find_name(BBB, NBASENAME, s, len, true, "invalid argument for BBBToInt conversion");
}
int BaseToInt(const char* s, long len) {
  return find_name(Base, NBASENAME, s, len, false, "invalid argument for BaseToInt conversion");
}

// ---- built-in adapters ------------------------------------------------------

namespace {

struct Chars {
  const char* p;
  long len;
};

// The characters of a NAME or a TEXT.
Chars string_argument(ALGEB x) {
  if (kernel::ID(x) == kernel::NAME) {
    const char* p = kernel::NAMECHARS(x);
    return {p, static_cast<long>(std::strlen(p))};
  }
  if (kernel::ID(x) == kernel::TEXT) return {kernel::TEXTCHARS(x), kernel::TEXTLEN(x)};
  kernel::userror("cannot convert to character string");
}

// The first character of a string argument; NUL for the empty string, whose
// character pointer may lead into someone else's text.
char first_char(ALGEB x) {
  Chars c = string_argument(x);
  return c.len > 0 ? c.p[0] : '\0';
}

// An integer argument of magnitude below 2^31.
int int_argument(ALGEB x) {
  double v;
  if (kernel::IMMINT(x)) v = static_cast<double>(kernel::IMMVAL(x));
  else if (kernel::ID(x) == kernel::NUMBER && kernel::NUMVAL(x) == std::rint(kernel::NUMVAL(x))) v = kernel::NUMVAL(x);
  else kernel::userror("cannot convert to integer");
  if (!(std::fabs(v) < 2147483648.0)) kernel::userror("integer too large in context");
  return static_cast<int>(v);
}

[[noreturn]] void wrong_type(const char* procname) {
  kernel::userrorf("wrong type of parameters in call to function %s", procname);
}

ALGEB position_result(int pos) { return kernel::Newint(pos + 1); }

ALGEB name_result(const char* name) { return kernel::NewTextOf(name, static_cast<long>(std::strlen(name))); }

// A three-letter name: a string of exactly three characters.
Chars three_letters(ALGEB x, const char* procname) {
  if (!is_string(x)) wrong_type(procname);
  Chars c = string_argument(x);
  if (c.len != 3) wrong_type(procname);
  return c;
}

}  // namespace

ALGEB bi_CodonToInt(ALGEB args, const char* procname) {
  long n = kernel::LENGTH(args) - 1;
  char c[3];
  if (n == 3) {
    for (int i = 0; i < 3; i++) {
      ALGEB a = kernel::S(args, i + 1);
      if (!is_string(a)) wrong_type(procname);
      c[i] = first_char(a);
    }
  } else if (n == 1) {
    ALGEB a = kernel::S(args, 1);
    if (!is_string(a)) wrong_type(procname);
    Chars s = string_argument(a);
    if (s.len != 3) wrong_type(procname);
    std::memcpy(c, s.p, 3);
  } else {
    kernel::userrorf("%s was incorrectly called with %ld arguments", procname, n);
  }
  return position_result(CodonToInt(c[0], c[1], c[2]));
}

ALGEB bi_ChartoPos(ALGEB a1) { return position_result(ChartoPos[static_cast<unsigned char>(first_char(a1))]); }
ALGEB bi_IntToA(ALGEB a1) { return name_result(IntToA(int_argument(a1) - 1)); }
ALGEB bi_AAAToInt(ALGEB a1, const char* procname) {
  Chars c = three_letters(a1, procname);
  return position_result(AAAToInt(c.p, c.len));
}
ALGEB bi_IntToAAA(ALGEB a1) { return name_result(IntToAAA(int_argument(a1) - 1)); }
ALGEB bi_AminoToInt(ALGEB a1) {
  Chars c = string_argument(a1);
  return position_result(AminoToInt(c.p, c.len));
}
ALGEB bi_IntToAmino(ALGEB a1) { return name_result(IntToAmino(int_argument(a1) - 1)); }

ALGEB bi_BasetoPos(ALGEB a1) { return position_result(BasetoPos[static_cast<unsigned char>(first_char(a1))]); }
ALGEB bi_IntToB(ALGEB a1) { return name_result(IntToB(int_argument(a1) - 1)); }
ALGEB bi_BBBToInt(ALGEB a1, const char* procname) {
  Chars c = three_letters(a1, procname);
  return position_result(BBBToInt(c.p, c.len));
}
ALGEB bi_IntToBBB(ALGEB a1) { return name_result(IntToBBB(int_argument(a1) - 1)); }
ALGEB bi_BaseToInt(ALGEB a1) {
  Chars c = string_argument(a1);
  return position_result(BaseToInt(c.p, c.len));
}
ALGEB bi_IntToBase(ALGEB a1) { return name_result(IntToBase(int_argument(a1) - 1)); }

ALGEB bi_antiparallel(ALGEB a1) {
  Chars c = string_argument(a1);
  return antiparallel(c.p, c.len);
}

}  // namespace seq
