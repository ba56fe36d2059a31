// The object model every part of pelmar shares: references, the object header,
// the kinds and their layouts, the helpers over references, and NaN boxing.
//
// Invariants kept by the whole system:
// - objects never move; a reference stays valid while its object is protected
//   (by a live generation, by being reachable from a root, or by being marked);
// - word 0 of every object is its header: length in words (header included),
//   kind and collector tag;
// - a reference with its low bit set is an immediate integer v stored as 2v+1.
#pragma once

#include <cstdint>
#include <cstring>
#include <cmath>

namespace kernel {

using WORD = long;      // one machine word of the store
using ALGEB = WORD*;    // a reference: an object's word 0, or an immediate integer

static_assert(sizeof(WORD) == 8 && sizeof(ALGEB) == 8, "pelmar is built for 64-bit words");

// A(w): the word w read as a reference.
inline ALGEB A(WORD w) { return reinterpret_cast<ALGEB>(w); }
// I(x): the reference x read as a word.
inline WORD I(ALGEB x) { return reinterpret_cast<WORD>(x); }
// S(x, i): slot i of object x, as a reference that can be assigned.
inline ALGEB& S(ALGEB x, long i) { return reinterpret_cast<ALGEB&>(x[i]); }

// ---- header layout --------------------------------------------------------
constexpr int BITSLEN = 50;                      // bits 0-49: length in words
constexpr int ShiftGC = BITSLEN + 6;             // bits 56-63: collector tag
constexpr WORD MASKLEN = (1L << BITSLEN) - 1;    // length mask and largest length
constexpr WORD MASKID = 63L << BITSLEN;          // selects the kind
constexpr WORD COMPLGC = (1L << ShiftGC) - 1;    // keeps length and kind
constexpr WORD MASKGC = ~COMPLGC;                // selects the tag
constexpr int NGEN = 256;

// Kind constants are the kind numbers already shifted into place.
constexpr WORD kind_const(int k) { return static_cast<WORD>(k) << BITSLEN; }
constexpr WORD NUMBER = kind_const(4), NAME = kind_const(5), TABLEREF = kind_const(6),
               CATENATE = kind_const(7), POWER = kind_const(8), PROD = kind_const(9),
               SUM = kind_const(11), FUNCTION = kind_const(12), COLON = kind_const(13),
               EQUATION = kind_const(14), INEQUAT = kind_const(15), LESSEQ = kind_const(16),
               LESSTHAN = kind_const(17), AND = kind_const(18), NOT = kind_const(19),
               OR = kind_const(20), EXPSEQ = kind_const(21), LIST = kind_const(22),
               LOCAL = kind_const(23), PARAM = kind_const(24), PROC = kind_const(25),
               RANGE = kind_const(26), LISTNUM = kind_const(27), SET = kind_const(28),
               ASSIGN = kind_const(29), FOR = kind_const(30), IF = kind_const(31),
               STATSEQ = kind_const(34), STOP = kind_const(35), HASH = kind_const(36),
               HASHTAB = kind_const(37), GARBAGE = kind_const(38), CONTROL = kind_const(39),
               SYSTEM = kind_const(40), TEXT = kind_const(41), DNAFILE = kind_const(43),
               DAYMATRIX = kind_const(44), MATCH = kind_const(45), COMPRESSED = kind_const(46),
               UNSPECIFIED = kind_const(47);

// Slots of a PROC.
enum ProcSlot { PROCparams = 1, PROClocals, PROCoptions, PROCdescription, PROCrettype, PROCbody, PROCoptparams };

// ---- helpers over references ---------------------------------------------
// IMMINT(x): x is an immediate integer.
inline bool IMMINT(ALGEB x) { return (I(x) & 1) != 0; }
// ID(x): the kind constant of x (NUMBER for an immediate).
inline WORD ID(ALGEB x) { return IMMINT(x) ? NUMBER : (x[0] & MASKID); }
// CASE_ID(x): the kind number of x (4 for an immediate).
inline int CASE_ID(ALGEB x) { return static_cast<int>(ID(x) >> BITSLEN); }
// LENGTH(x): the length in words of x (0 for an immediate).
inline WORD LENGTH(ALGEB x) { return IMMINT(x) ? 0 : (x[0] & MASKLEN); }
// IDLENGTH(x, kind, len): x is a heap object of that kind and length.
inline bool IDLENGTH(ALGEB x, WORD kind, WORD len) { return !IMMINT(x) && (x[0] & COMPLGC) == (kind | len); }
// ISNULL(x): x is an empty EXPSEQ.
inline bool ISNULL(ALGEB x) { return IDLENGTH(x, EXPSEQ, 1); }
// Eq(x, b): x is the immediate integer b.
inline bool Eq(ALGEB x, long b) { return I(x) == 2 * b + 1; }
// GcTag(x): the collector tag of x (0 for an immediate).
inline int GcTag(ALGEB x) { return IMMINT(x) ? 0 : static_cast<int>(static_cast<uint64_t>(x[0]) >> ShiftGC); }
// IMMVAL(x): the value of the immediate x.
inline long IMMVAL(ALGEB x) { return I(x) >> 1; }
// MakeImm(v): the immediate for v, which must lie in the immediate range.
inline ALGEB MakeImm(long v) { return A(static_cast<WORD>(static_cast<uint64_t>(v) << 1) | 1); }
// NUMVAL(x): the double held by the NUMBER x.
inline double NUMVAL(ALGEB x) { double d; std::memcpy(&d, x + 1, sizeof d); return d; }
// numeric(x): an immediate or a NUMBER.
inline bool numeric(ALGEB x) { return ID(x) == NUMBER; }
// integer(x): an immediate, or a NUMBER holding an integral value.
inline bool integer(ALGEB x) { return IMMINT(x) || (ID(x) == NUMBER && NUMVAL(x) == std::rint(NUMVAL(x))); }
// intvalue(x): the immediate's value, or the NUMBER rounded to nearest (ties to
// even) and saturated to the 64-bit range.
long intvalue(ALGEB x);
// LISTNUMLEN(x): the number of doubles held by a LISTNUM.
inline long LISTNUMLEN(ALGEB x) { return LENGTH(x) - 1; }
// LISTNUMdata(x): the doubles of a LISTNUM.
inline double* LISTNUMdata(ALGEB x) { return reinterpret_cast<double*>(x + 1); }
// StoreLEN(x, n): rewrites the length of x (an immediate there is an internal error).
void StoreLEN(ALGEB x, WORD n);

// is_kind(x, kind): x is a heap object of that kind (false for an immediate
// and for a null reference, such as an empty slot).
inline bool is_kind(ALGEB x, WORD kind) { return x != nullptr && !IMMINT(x) && ID(x) == kind; }
// is_vector(x): a LIST or a LISTNUM (a list of numbers packed as doubles).
inline bool is_vector(ALGEB x) { return is_kind(x, LIST) || is_kind(x, LISTNUM); }
// is_string(x): a NAME or a TEXT, the two spellings of a string.
inline bool is_string(ALGEB x) { return is_kind(x, NAME) || is_kind(x, TEXT); }

// Kind order matters: these ranges are used by the evaluator and the printer.
inline bool algebraic(ALGEB x) { return ID(x) <= FUNCTION; }
inline bool boolean(ALGEB x) { return ID(x) >= EQUATION && ID(x) <= OR; }
inline bool relation(ALGEB x) { return ID(x) >= EQUATION && ID(x) <= LESSTHAN; }

// ---- immediates -------------------------------------------------------------
constexpr long MAXIMMED = (1L << 62) - 1;
constexpr long MINIMMED = -(1L << 62);

// ---- texts --------------------------------------------------------------------
// TEXTLEN(x): characters of a TEXT; TEXTCHARS(x): where they are.
inline long TEXTLEN(ALGEB x) { return x[1]; }
inline char* TEXTCHARS(ALGEB x) { return reinterpret_cast<char*>(x[2]); }
// NAMECHARS(x): the NUL-terminated spelling of a NAME.
inline char* NAMECHARS(ALGEB x) { return reinterpret_cast<char*>(x + 2); }

// ---- NaN boxing -------------------------------------------------------------
// Numeric code that works on doubles carries a non-numeric reference inside a
// quiet NaN. Bits 51 to 62 of a boxed reference must be zero.
inline double MakeNaN(ALGEB a) {
  uint64_t bits = static_cast<uint64_t>(I(a)) | (0x7ff80000ULL << 32);
  double d; std::memcpy(&d, &bits, sizeof d); return d;
}
inline uint64_t double_bits(double d) { uint64_t b; std::memcpy(&b, &d, sizeof b); return b; }
// NaN(d): d carries a boxed reference (or is any quiet NaN).
inline bool NaN(double d) { return ((double_bits(d) >> 32) & 0x7ff80000U) == 0x7ff80000U; }
// NaNtoALGEB(d): the reference boxed in d.
inline ALGEB NaNtoALGEB(double d) { return A(static_cast<WORD>(double_bits(d) & 0x8007ffffffffffffULL)); }
extern double NaNerror;          // MakeNaN(1): the "error" NaN
extern uint64_t NaNerrorCons;    // its bits
inline bool isNaNerror(double d) { return double_bits(d) == NaNerrorCons; }

}  // namespace kernel
