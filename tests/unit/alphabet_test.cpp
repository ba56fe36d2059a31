// Alphabets, the genetic code and the built-in adapters over them.
#include <cstring>
#include <functional>
#include <string>

#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel_env.h"
#include "seq/alphabet.h"

using namespace kernel;
using namespace seq;
using testenv::error_of;

namespace {

// The alphabet tables are set up once for the whole suite, since no test here changes them.
class Alphabet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeAP(); }
};

// The length comes from strlen, so the terminating NUL is not part of the text.
ALGEB str(const char* s) { return NewTextOf(s, static_cast<long>(std::strlen(s))); }
// Newl1 gets one slot more than the number of items, and the items fill S(t, 1) through S(t, n),
// so slot numbers start at 1.
ALGEB seq_of(std::initializer_list<ALGEB> xs) {
  ALGEB t = Newl1(xs.size() + 1, EXPSEQ);
  long i = 1;
  for (ALGEB x : xs) S(t, i++) = x;
  return t;
}

// "int N", "str S" or "error: message" for the outcome of f.
std::string outcome(const std::function<ALGEB()>& f) {
  // Stays "other" for any result that is neither an immediate integer nor a TEXT.
  std::string shown;
  // error_of gives an empty string when f raises no error.
  std::string err = error_of([&] {
    ALGEB r = f();
    if (IMMINT(r)) shown = "int " + std::to_string(IMMVAL(r));
    else if (ID(r) == TEXT) shown = "str " + std::string(TEXTCHARS(r), TEXTLEN(r));
    else shown = "other";
  });
  // An error always wins over a partly built result string.
  return err.empty() ? shown : "error: " + err;
}

// Capitals in "ARNDCQEGHILKMFPSTWYVX" map to 0..20 in that order, and their lower-case forms
// (letter + 32) map to -1; the stop sign '$' has no position.
TEST_F(Alphabet, CharacterMaps) {
  const char* letters = "ARNDCQEGHILKMFPSTWYVX";
  for (int i = 0; letters[i]; i++) {
    EXPECT_EQ(ChartoPos[static_cast<unsigned char>(letters[i])], i) << letters[i];
    EXPECT_EQ(ChartoPos[static_cast<unsigned char>(letters[i] + 32)], -1) << letters[i];
  }
  int amino_letters = 0, base_letters = 0;
  for (int c = 0; c < 256; c++) {
    amino_letters += ChartoPos[c] >= 0;
    base_letters += BasetoPos[c] >= 0;
  }
  EXPECT_EQ(amino_letters, 21);
  EXPECT_EQ(ChartoPos[static_cast<unsigned char>('$')], -1);
  EXPECT_EQ(base_letters, 6);
  const char* bases = "ACGTUX";
  for (int i = 0; bases[i]; i++) EXPECT_EQ(BasetoPos[static_cast<unsigned char>(bases[i])], i);
  EXPECT_EQ(BasetoPos[static_cast<unsigned char>('a')], -1);
}

// The code written independently as the familiar TCAG-ordered codon wheel.
TEST_F(Alphabet, GeneticCodeIsTranslationTableOne) {
  // Wheel index i is 16 * first + 4 * second + third in TCAG order. Example: i = 14 gives T, G, A,
  // and wheel[14] is '$', so TGA is a stop.
  const char* tcag = "TCAG";
  const char* wheel =  // first base T C A G, second T C A G, third T C A G
      "FFLLSSSSYY$$CC$W" "LLLLPPPPHHQQRRRR" "IIIMTTTTNNKKSSRR" "VVVVAAAADDEEGGGG";
  for (int i = 0; i < 64; i++) {
    char c1 = tcag[i / 16], c2 = tcag[i / 4 % 4], c3 = tcag[i % 4];
    int want = wheel[i] == '$' ? STOP_AA : ChartoPos[static_cast<unsigned char>(wheel[i])];
    EXPECT_EQ(CodonToInt(c1, c2, c3), want) << c1 << c2 << c3;
    // CodonToA is indexed in BasetoPos order (A=0, C=1, G=2, T=3), not TCAG, so the index is
    // rebuilt from the three bases. Example: ATG is 0 + 12 + 2 = 14.
    int index = 16 * BasetoPos[static_cast<unsigned char>(c1)] + 4 * BasetoPos[static_cast<unsigned char>(c2)] +
                BasetoPos[static_cast<unsigned char>(c3)];
    EXPECT_EQ(CodonToA[index], want);
  }
  // 12 is the position of M in the letter order above.
  EXPECT_EQ(CodonToInt('A', 'U', 'G'), 12);  // U reads as T
  EXPECT_EQ(CodonToInt('U', 'G', 'A'), STOP_AA);
}

// An unknown third base still decides the amino acid exactly where the four
// codons of the box agree.
TEST_F(Alphabet, UnknownThirdBaseInFourFoldBoxes) {
  // Box (i, j) holds the four codons 16i + 4j + k for k = 0..3, all sharing their first two bases.
  const char* acgt = "ACGT";
  int boxes = 0;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      int first = CodonToA[16 * i + 4 * j];
      bool fourfold = true;
      for (int k = 1; k < 4; k++) fourfold = fourfold && CodonToA[16 * i + 4 * j + k] == first;
      boxes += fourfold;
      // An unknown first or second base always gives UNKNOWN_AA, even inside a four-fold box.
      EXPECT_EQ(CodonToInt(acgt[i], acgt[j], 'X'), fourfold ? first : UNKNOWN_AA) << acgt[i] << acgt[j];
      EXPECT_EQ(CodonToInt('X', acgt[j], acgt[i]), UNKNOWN_AA);
      EXPECT_EQ(CodonToInt(acgt[i], 'X', acgt[j]), UNKNOWN_AA);
    }
  // Eight of the sixteen boxes code a single amino acid for every third base.
  EXPECT_EQ(boxes, 8);
}

// Adapters return one more than the table positions, with 0 for anything unknown. Example: W sits
// at 17 and comes back as 18; a split box with an unknown third base (G A X) gives 21, and a stop
// gives 22.
TEST_F(Alphabet, BuiltInsThroughTheirAdapters) {
  // 2^31 is just past the largest 32-bit int, so IntToA rejects it as too large rather than as out
  // of range.
  ALGEB two31 = NewNumber(2147483648.0);
  // This is the name used in the "wrong type" and "incorrectly called" messages.
  const char* self = "f";
  // CodonToInt reads the first letter of each of three arguments, names included, so Gly, Cys, Ala
  // reads as GCA. A single three-letter string is taken whole, and lower-case or empty strings
  // fail.
  struct Case {
    const char* what;
    std::function<ALGEB()> call;
    const char* want;
  } cases[] = {
      // 66: codons
      {"66 G C X", [&] { return bi_CodonToInt(seq_of({str("G"), str("C"), str("X")}), self); }, "int 1"},
      {"66 G A X", [&] { return bi_CodonToInt(seq_of({str("G"), str("A"), str("X")}), self); }, "int 21"},
      {"66 X A A", [&] { return bi_CodonToInt(seq_of({str("X"), str("A"), str("A")}), self); }, "int 21"},
      {"66 UGA", [&] { return bi_CodonToInt(seq_of({str("UGA")}), self); }, "int 22"},
      {"66 first letters", [&] { return bi_CodonToInt(seq_of({str("Gly"), naminstall("Cys"), str("Ala")}), self); },
       "int 1"},
      {"66 g c a", [&] { return bi_CodonToInt(seq_of({str("g"), str("c"), str("a")}), self); },
       "error: invalid argument for CodonToInt"},
      {"66 empty", [&] { return bi_CodonToInt(seq_of({str(""), str("C"), str("A")}), self); },
       "error: invalid argument for CodonToInt"},
      {"66 GC", [&] { return bi_CodonToInt(seq_of({str("GC")}), self); },
       "error: wrong type of parameters in call to function f"},
      {"66 number", [&] { return bi_CodonToInt(seq_of({str("G"), MakeImm(1), str("A")}), self); },
       "error: wrong type of parameters in call to function f"},
      {"66 two args", [&] { return bi_CodonToInt(seq_of({str("G"), str("C")}), self); },
       "error: f was incorrectly called with 2 arguments"},
      // 100-105: amino acids
      {"100 W", [] { return bi_ChartoPos(str("W")); }, "int 18"},
      {"100 name", [] { return bi_ChartoPos(naminstall("Leu")); }, "int 11"},
      {"100 w", [] { return bi_ChartoPos(str("w")); }, "int 0"},
      {"100 $", [] { return bi_ChartoPos(str("$")); }, "int 0"},
      {"100 empty", [] { return bi_ChartoPos(str("")); }, "int 0"},
      {"100 empty view", [] { return bi_ChartoPos(NewView("A", 0)); }, "int 0"},
      {"100 number", [] { return bi_ChartoPos(MakeImm(3)); }, "error: cannot convert to character string"},
      {"101 1", [] { return bi_IntToA(MakeImm(1)); }, "str A"},
      {"101 22", [] { return bi_IntToA(MakeImm(22)); }, "str $"},
      {"101 23", [] { return bi_IntToA(MakeImm(23)); }, "error: invalid argument for IntToA conversion"},
      {"101 0", [] { return bi_IntToA(MakeImm(0)); }, "error: invalid argument for IntToA conversion"},
      {"101 2.5", [] { return bi_IntToA(NewNumber(2.5)); }, "error: cannot convert to integer"},
      {"101 2^31", [&] { return bi_IntToA(two31); }, "error: integer too large in context"},
      {"101 string", [] { return bi_IntToA(str("1")); }, "error: cannot convert to integer"},
      {"102 Glu", [&] { return bi_AAAToInt(str("Glu"), self); }, "int 7"},
      {"102 Sto", [&] { return bi_AAAToInt(str("Sto"), self); }, "int 22"},
      {"102 Stop", [&] { return bi_AAAToInt(str("Stop"), self); },
       "error: wrong type of parameters in call to function f"},
      {"102 glu", [&] { return bi_AAAToInt(str("glu"), self); }, "error: invalid argument for AAAToInt conversion"},
      {"102 number", [&] { return bi_AAAToInt(MakeImm(123), self); },
       "error: wrong type of parameters in call to function f"},
      {"103 22", [] { return bi_IntToAAA(MakeImm(22)); }, "str Stop"},
      {"103 -1", [] { return bi_IntToAAA(MakeImm(-1)); }, "error: invalid argument for IntToAAA conversion"},
      {"104 Glutamic acid", [] { return bi_AminoToInt(str("Glutamic acid")); }, "int 7"},
      {"104 Stop", [] { return bi_AminoToInt(str("Stop")); }, "int 22"},
      {"104 prefix", [] { return bi_AminoToInt(str("Glutamic")); }, "error: invalid argument for AminoToInt conversion"},
      {"105 4", [] { return bi_IntToAmino(MakeImm(4)); }, "str Aspartic acid"},
      {"105 23", [] { return bi_IntToAmino(MakeImm(23)); }, "error: invalid argument for IntToAmino conversion"},
      // 170-175: bases
      {"170 U", [] { return bi_BasetoPos(str("U")); }, "int 5"},
      {"170 X", [] { return bi_BasetoPos(str("Xyz")); }, "int 6"},
      {"170 N", [] { return bi_BasetoPos(str("N")); }, "int 0"},
      {"171 6", [] { return bi_IntToB(MakeImm(6)); }, "str X"},
      {"171 7", [] { return bi_IntToB(MakeImm(7)); }, "error: invalid argument for IntToB conversion"},
      {"172 Thy", [&] { return bi_BBBToInt(naminstall("Thy"), self); }, "int 4"},
      {"172 Xxx", [&] { return bi_BBBToInt(str("Xxx"), self); }, "error: invalid argument for BBBToInt conversion"},
      {"172 Th", [&] { return bi_BBBToInt(str("Th"), self); }, "error: wrong type of parameters in call to function f"},
      {"173 5", [] { return bi_IntToBBB(MakeImm(5)); }, "str Ura"},
      {"173 6", [] { return bi_IntToBBB(MakeImm(6)); }, "error: invalid argument for IntToBBB conversion"},
      {"174 Uracil", [] { return bi_BaseToInt(str("Uracil")); }, "int 5"},
      {"174 uracil", [] { return bi_BaseToInt(str("uracil")); }, "error: invalid argument for BaseToInt conversion"},
      {"175 1", [] { return bi_IntToBase(MakeImm(1)); }, "str Adenine"},
      {"175 6", [] { return bi_IntToBase(MakeImm(6)); }, "error: invalid argument for IntToBase conversion"},
      // 225: reverse complement
      {"225 ACGU", [] { return bi_antiparallel(str("ACGU")); }, "str ACGU"},
      {"225 ACGT", [] { return bi_antiparallel(str("ACGT")); }, "str ACGT"},
      {"225 AAN", [] { return bi_antiparallel(str("AAN")); }, "str XTT"},
      {"225 UA", [] { return bi_antiparallel(str("UA")); }, "str UA"},
      {"225 no T or U", [] { return bi_antiparallel(str("AACG")); }, "str CGTT"},
      {"225 T first", [] { return bi_antiparallel(str("ATU")); }, "str AAT"},
      {"225 lower case", [] { return bi_antiparallel(str("acgt")); }, "str XXXX"},
      {"225 empty", [] { return bi_antiparallel(str("")); }, "str "},
      {"225 view", [] { return bi_antiparallel(NewView("GGACTTT", 3)); }, "str TCC"},
      {"225 number", [] { return bi_antiparallel(MakeImm(1)); }, "error: cannot convert to character string"},
  };
  // For antiparallel, a T or U in the input decides which one A complements to, and the first of
  // the two to appear wins: ATU gives AAT. With neither present, T is used. N and lower case
  // become X, and a view is read only up to its length (GGA gives TCC).
  for (const Case& c : cases) EXPECT_EQ(outcome(c.call), c.want) << c.what;
}

// Numbers and letters convert back and forth; the stop symbol has no letter
// number, as no sequence holds it.
TEST_F(Alphabet, LettersRoundTrip) {
  // Positions 1 to 21 go to a letter and back unchanged, while the stop, 22, becomes '$', which
  // has no position and so reads back as 0.
  for (long i = 1; i <= 21; i++) EXPECT_EQ(bi_ChartoPos(bi_IntToA(MakeImm(i))), MakeImm(i)) << i;
  EXPECT_EQ(bi_ChartoPos(bi_IntToA(MakeImm(22))), MakeImm(0));
  for (long i = 1; i <= 6; i++) EXPECT_EQ(bi_BasetoPos(bi_IntToB(MakeImm(i))), MakeImm(i)) << i;
}

// Each call builds a fresh string, and it ends in a NUL just past its length.
TEST_F(Alphabet, NameResultsAreFreshStrings) {
  ALGEB a = bi_IntToA(MakeImm(1)), b = bi_IntToA(MakeImm(1));
  EXPECT_NE(a, b);
  EXPECT_EQ(TEXTCHARS(a)[TEXTLEN(a)], '\0');
}

}  // namespace
