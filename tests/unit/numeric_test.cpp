// The numeric evaluator's boxes and costs, the inverse complementary error
// function, and the random stream against values computed independently from
// the generator's definition.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "interp/numbuiltins.h"
#include "interp/numeric.h"
#include "interp/parser.h"
#include "kernel/hashtab.h"
#include "kernel/output.h"
#include "kernel/profile.h"
#include "kernel/records.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/random.h"
#include "capture_unit.h"
#include "interp_env.h"

using namespace kernel;
using namespace interp;
using namespace math;
using testenv::error_of;
using testenv::run;

namespace {

double from_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(Boxes, OnlyBoxesOfReferencesAndNaNerrorPass) {
  ALGEB name = naminstall("boxed");
  EXPECT_TRUE(isbox(MakeNaN(name)));
  EXPECT_TRUE(isbox(NaNerror));
  EXPECT_EQ(unbox(MakeNaN(name)), name);
  // NaNs that arithmetic and the maths library make: x86's default NaN (sign
  // set), nan("") (no payload), and a payload that is no aligned reference.
  for (uint64_t bits : {0xFFF8000000000000ULL, 0x7FF8000000000000ULL, 0x7FF8000000000003ULL}) {
    double d = from_bits(bits);
    EXPECT_TRUE(NaN(d)) << std::hex << bits;
    EXPECT_FALSE(isbox(d)) << std::hex << bits;
    EXPECT_EQ(error_of([&] { unbox(d); }), "unable to represent result") << std::hex << bits;
  }
  EXPECT_EQ(error_of([] { unbox(NaNerror); }), "unable to represent result");
  EXPECT_FALSE(isbox(std::nan("")));
  EXPECT_FALSE(isbox(0 * HUGE_VAL));
}

// A NaN handed to the sum from outside (the matrix module calls it) is
// refused, never read as a reference.
TEST(Boxes, SumRefusesANaNThatIsNoBox) {
  double t[3] = {0, 1, from_bits(0xFFF8000000000000ULL)};
  EXPECT_EQ(error_of([&] { evaldSUM(t, 3); }), "unable to represent result");
  double u[3] = {0, 1e308, 1e308};
  EXPECT_EQ(error_of([&] { evaldSUM(u, 3); }), "unable to represent result");
}

// The characters of left + text + right as the evaluator's sum moves them.
std::string shifted(double left, ALGEB text, double right) {
  double t[4] = {0, left, MakeNaN(text), right};
  ALGEB r = unbox(evaldSUM(t, 4));
  return std::string(TEXTCHARS(r), static_cast<size_t>(TEXTLEN(r)));
}

// A view of the loaded database's text moves within the text that holds the
// database; its end cannot be moved there, and a start at the very end of
// that text leaves no characters.
TEST(StringShifts, InsideTheDatabaseText) {
  ALGEB owner = NewTextOf("0123456789ABCDEFGHIJ", 20);
  ALGEB text = NewView(TEXTCHARS(owner) + 5, 10);
  EXPECT_EQ(shifted(-2, text, 0), "3456789ABCDE");  // no database: the end stays
  ALGEB db = Newl1(33, DNAFILE);
  DB_of(db)->string = TEXTCHARS(owner) + 5;
  DB_of(db)->TotChars = 10;
  IniValue(ININDB) = db;
  EXPECT_EQ(shifted(-2, text, 0), "3456789ABCDEFGHIJ");
  EXPECT_EQ(unbox([&] {
              double t[3] = {0, -5, MakeNaN(text)};
              return evaldSUM(t, 3);
            }()),
            owner);
  EXPECT_EQ(error_of([&] { shifted(0, text, 2); }), "cannot use right offset in this case");
  EXPECT_EQ(error_of([&] { shifted(15, text, 0); }), "string shifted out of allowable bounds");
  EXPECT_EQ(shifted(3, text, -2), "89ABC");
  IniValue(ININDB) = nullptr;
}

// Products that reach the matrix routines are marked in the profile;
// the inner product of two packed vectors is not.
TEST(Products, ArrayProductsAreProfiled) {
  std::string text;
  {
    testenv::CaptureUnit capture;
    printprofile = 1;
    EXPECT_EQ(error_of([] { run("r := [1, 2] * [3, 4]: r := [[1, 2], [3, 4]] * [1, 1]:"); }), "");
    printprofile = 0;
    text = capture.text();
  }
  EXPECT_EQ(text.find("->arraymul"), text.rfind("->arraymul")) << text;
  EXPECT_NE(text.find("->arraymul"), std::string::npos) << text;
  EXPECT_NE(text.find("<-arraymul"), std::string::npos) << text;
}

std::string numbers(long from, long to, const char* sep) {
  std::string s;
  for (long i = from; i <= to; i++) s += (i > from ? sep : "") + std::to_string(i);
  return s;
}

// Arithmetic on numbers stays in doubles on the machine stack: neither a sum
// of 400 terms nor a numeric call of 400 arguments takes store words.
TEST(NumericEvaluator, LongSumsAndCallsAllocateNothing) {
  EXPECT_EQ(error_of([] { run("mx := proc() options builtin, numeric; 56 end:"); }), "");
  const std::string sum = "r := " + numbers(1, 400, " + ") + ":";
  const std::string call = "r := mx(" + numbers(1, 400, ", ") + "):";
  for (const std::string& text : {sum, call}) {
    ALGEB s = PelmarParse(text.data(), static_cast<long>(text.size()));
    double before = cused;
    EXPECT_EQ(error_of([&] { evalstat_strict(s, 2); }), "") << text.substr(0, 20);
    EXPECT_EQ(cused, before) << text.substr(0, 20);
  }
  EXPECT_EQ(DBL(run("r;")), 400);
  EXPECT_EQ(DBL(run("r := " + numbers(1, 400, " + ") + ":")), 80200);
}

// Past the stack buffer the argument vector grows, also when a sequence
// argument is spliced in; evald_t keeps the arguments of the last call.
TEST(NumericEvaluator, LongCallsAndSplicedSequences) {
  EXPECT_EQ(error_of([] { run("mx := proc() options builtin, numeric; 56 end:"); }), "");
  EXPECT_EQ(DBL(run("mx(" + numbers(1, 700, ", ") + ");")), 700);
  EXPECT_EQ(evald_lt, 701);
  EXPECT_EQ(evald_t[700], 700);
  EXPECT_EQ(DBL(run("q := " + numbers(1, 600, ", ") + ": mx(-1, q, 2);")), 600);
  EXPECT_EQ(evald_lt, 603);
  EXPECT_EQ(evald_t[601], 600);
  EXPECT_EQ(evald_t[602], 2);
}

// erfc(erfcinv(y)) = y to 1e-12 relative over the whole domain, from
// 1e-300 up to 1.99.
TEST(Erfcinv, InvertsErfcAcrossTheDomain) {
  for (double y = 1e-300; y < 1; y *= 1.7) {
    double x = erfcinv(y);
    EXPECT_LT(std::fabs(std::erfc(x) - y) / y, 1e-12) << y;
  }
  for (double y = 0.001; y < 1.99; y += 0.0037) {
    double x = erfcinv(y);
    EXPECT_LT(std::fabs(std::erfc(x) - y) / y, 1e-12) << y;
  }
  EXPECT_EQ(erfcinv(1.5), -erfcinv(0.5));
  EXPECT_EQ(erfcinv(1), 0);
  EXPECT_EQ(error_of([] { erfcinv(1e-300 / 1e10); }), "unable to represent result");
  EXPECT_EQ(error_of([] { erfcinv(2); }), "2 is an invalid argument for erfcinv");
}

// The values below were derived from the generator's definition in exact
// rational arithmetic (the first draws) and by two independent programs.
TEST(RandomStream, KnownValuesAfterSeeding) {
  msrand(1);
  EXPECT_EQ(rand_a[0], 3.051944077014923e-05);
  EXPECT_EQ(rand_a[1], 0.000213629100471735);
  EXPECT_EQ(rand_a[2], 0.0010376162827014923);
  const double first[] = {0.3739649717063003, 0.23559317458420992, 0.04106908990434022, 0.1505207559239352,
                          0.5501350141603325};
  for (double want : first) EXPECT_EQ(mrand(), want);
  double x = 0;
  for (int n = 6; n <= 20; n++) x = mrand();
  EXPECT_EQ(x, 0.5039812943577999);
  for (int n = 21; n <= 1000; n++) x = mrand();
  EXPECT_EQ(x, 0.7687823690615965);
  for (int seed : {12345, -12345}) {
    msrand(seed);
    EXPECT_EQ(mrand(), 0.8419115536853496) << seed;
    EXPECT_EQ(mrand(), 0.3928794995008502) << seed;
  }
}

TEST(RandomStream, NormalDeviatesAndTheKeptOne) {
  // A fresh process: seeded with 1, nothing kept.
  msrand(1);
  Normal_Rand_2 = 0;
  EXPECT_EQ(Normal_Rand(), -1.3202105422518868);
  EXPECT_EQ(Normal_Rand(), -0.6293058917246106);
  EXPECT_EQ(Normal_Rand(), 0.5910655669775734);
  // Seeding keeps a pending deviate.
  msrand(1);
  Normal_Rand_2 = 0;
  EXPECT_EQ(Normal_Rand(), -1.3202105422518868);
  msrand(1);
  EXPECT_EQ(Normal_Rand(), -0.6293058917246106);
  EXPECT_EQ(Normal_Rand(), -1.3202105422518868);
}

TEST(RandomStream, ThreeMillionDrawsStayInTheUnitInterval) {
  msrand(1);
  double lo = 1, hi = 0, sum = 0;
  const int n = 3000000;
  for (int i = 0; i < n; i++) {
    double x = mrand();
    ASSERT_TRUE(x >= 0 && x < 1) << i;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    sum += x;
  }
  EXPECT_EQ(lo, 3.628858340773769e-07);
  EXPECT_EQ(hi, 0.9999998160487138);
  EXPECT_NEAR(sum / n, 0.4999344578675954, 1e-13);
}

}  // namespace
