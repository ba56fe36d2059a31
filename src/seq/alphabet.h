// Residue alphabets: amino acids and nucleotide bases as small positions with
// one-letter, three-letter and full names, the character maps filled at
// start-up, and the standard genetic code. Positions are 0-based here; the
// built-in adapters at the end shift them to the language's 1-based numbering.
#pragma once

#include <cstdint>

#include "kernel/object.h"

namespace seq {

constexpr int NAMINO = 22;     // amino-acid positions, unknown and stop included
constexpr int UNKNOWN_AA = 20; // position of the unknown amino acid X
constexpr int STOP_AA = 21;    // position of the stop codon
constexpr int NBASE = 6;       // base positions in OneB: A C G T U X
constexpr int NBASENAME = 5;   // base positions with three-letter and full names
constexpr int UNKNOWN_BASE = 5;

extern const char* const OneA[NAMINO];
extern const char* const AAA[NAMINO];
extern const char* const Amino[NAMINO];
extern const char* const OneB[NBASE];
extern const char* const BBB[NBASENAME];
extern const char* const Base[NBASENAME];

// Indexed by the byte value of a character: the amino-acid position of an
// upper-case one-letter code (0..20), the base position of A C G T U X (0..5);
// -1 for every other byte.
extern int32_t ChartoPos[256];
extern int32_t BasetoPos[256];

// The standard genetic code: the amino-acid position of the codon b1 b2 b3 at
// 16 b1 + 4 b2 + b3 (bases A 0, C 1, G 2, T 3), stops at STOP_AA.
extern const int32_t CodonToA[64];

// Fills ChartoPos and BasetoPos; run once at start-up.
void InitializeAP();

// The amino-acid position of a codon of upper-case bases (U read as T). An X
// in the first two places gives X; an X in the third gives the amino acid of a
// four-fold degenerate box, else X. Any other character is a language error.
int CodonToInt(char c1, char c2, char c3);

// A new string: the reverse complement of the len bases at s, in RNA letters
// when the first T or U of s is a U; characters that are no base give X.
kernel::ALGEB antiparallel(const char* s, long len);

// Position to name: the table entry, or a language error outside the table.
const char* IntToA(int i);
const char* IntToAAA(int i);
const char* IntToAmino(int i);
const char* IntToB(int i);
const char* IntToBBB(int i);
const char* IntToBase(int i);

// Name to position over the len characters at s (case-sensitive; the
// three-letter tables compare the first three characters only); a name that is
// in no entry is a language error.
int AAAToInt(const char* s, long len);
int AminoToInt(const char* s, long len);
int BBBToInt(const char* s, long len);
int BaseToInt(const char* s, long len);

// Built-in adapters over evaluated arguments. A string argument is a NAME or a
// TEXT, an integer an immediate or an integral NUMBER; positions are 1-based.
// procname names the calling procedure in the messages about wrong arguments.
kernel::ALGEB bi_CodonToInt(kernel::ALGEB args, const char* procname);  // 66, args an EXPSEQ
kernel::ALGEB bi_ChartoPos(kernel::ALGEB a1);                           // 100
kernel::ALGEB bi_IntToA(kernel::ALGEB a1);                              // 101
kernel::ALGEB bi_AAAToInt(kernel::ALGEB a1, const char* procname);      // 102
kernel::ALGEB bi_IntToAAA(kernel::ALGEB a1);                            // 103
kernel::ALGEB bi_AminoToInt(kernel::ALGEB a1);                          // 104
kernel::ALGEB bi_IntToAmino(kernel::ALGEB a1);                          // 105
kernel::ALGEB bi_BasetoPos(kernel::ALGEB a1);                           // 170
kernel::ALGEB bi_IntToB(kernel::ALGEB a1);                              // 171
kernel::ALGEB bi_BBBToInt(kernel::ALGEB a1, const char* procname);      // 172
kernel::ALGEB bi_IntToBBB(kernel::ALGEB a1);                            // 173
kernel::ALGEB bi_BaseToInt(kernel::ALGEB a1);                           // 174
kernel::ALGEB bi_IntToBase(kernel::ALGEB a1);                           // 175
kernel::ALGEB bi_antiparallel(kernel::ALGEB a1);                        // 225

}  // namespace seq
