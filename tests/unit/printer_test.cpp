// The value printer, the output primitive, diversion and the output units.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <pwd.h>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "kernel/hashtab.h"
#include "kernel/printer.h"
#include "kernel/printhooks.h"
#include "kernel/records.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "capture_unit.h"
#include "kernel_env.h"

using namespace kernel;
using testenv::error_of;

using testenv::CaptureUnit;
using testenv::show;

namespace {

ALGEB N(const char* s) { return naminstall(s); }
ALGEB num(double d) { return NewNumber(d); }
ALGEB imm(long v) { return MakeImm(v); }
ALGEB seq(std::initializer_list<ALGEB> xs) {
  ALGEB s = Newl1(xs.size() + 1, EXPSEQ);
  long i = 1;
  for (ALGEB x : xs) S(s, i++) = x;
  return s;
}
ALGEB list(std::initializer_list<ALGEB> xs) { return New2(LIST, seq(xs)); }
ALGEB set(std::initializer_list<ALGEB> xs) { return New2(SET, seq(xs)); }
ALGEB op(WORD kind, std::initializer_list<ALGEB> xs) {
  ALGEB s = seq(xs);
  s[0] = new_header(kind, LENGTH(s));
  return s;
}
ALGEB neg(ALGEB x) { return New3(PROD, imm(-1), x); }
ALGEB ref(WORD kind, long i) {
  ALGEB r = Newl1(2, kind);
  r[1] = i;
  return r;
}
ALGEB str(const std::string& s) { return NewTextOf(s.data(), static_cast<long>(s.size())); }

// ---- numbers -------------------------------------------------------------------------

TEST(Numbers, PrintLikePrintf) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double d; const char* text; } cases[] = {
      {1.0 / 3, "0.3333"}, {0.01, "0.01000000"}, {0.00001, " 1e-05"},
      {1e22, "10000000000000000000000"}, {1e23, "9.9999999999999992e+22"}, {-7, "-7"},
      {inf, "inf"}, {-inf, "-inf"}, {std::nan(""), "   nan"}, {2.5, "2.5000"}, {-0.1, "-0.10000000"},
      {0.0001, "0.0001"}, {-1e22, "-10000000000000000000000"}};
  for (auto c : cases) EXPECT_STREQ(sprintnum(c.d), c.text) << c.d;
  EXPECT_EQ(show(num(1.0 / 3)), "0.3333");
  EXPECT_EQ(show(num(1e23)), "9.9999999999999992e+22");
}

TEST(Numbers, ImmediatesPrintExactly) {
  EXPECT_EQ(show(imm(-7)), "-7");
  EXPECT_EQ(show(imm(MAXIMMED)), "4611686018427387903");
  EXPECT_EQ(show(imm(MINIMMED)), "-4611686018427387904");
}

TEST(Numbers, ListnumPrintsEachDouble) {
  ALGEB v = Newl1(4, LISTNUM);
  double ds[] = {0.5, 2, std::nan("")};
  std::memcpy(LISTNUMdata(v), ds, sizeof ds);
  EXPECT_EQ(show(v), "[0.5000, 2,    nan]");
  EXPECT_EQ(show(New1(LISTNUM)), "[]");
}

class NumberFormatTest : public ::testing::Test {
 protected:
  void TearDown() override { NAMEVALUE(ininame[ININNumberFormat]) = nullptr; }
  void use(const char* f) { NAMEVALUE(ininame[ININNumberFormat]) = CreateString(f); }
};

TEST_F(NumberFormatTest, FormatsEveryNumber) {
  use("%.2f");
  EXPECT_EQ(show(num(1.0 / 3)), "0.33");
  EXPECT_EQ(show(imm(5)), "5.00");
  use("x=%+08.3e%%");
  EXPECT_EQ(show(num(-2.5)), "x=-2.500e+00%");
  NAMEVALUE(ininame[ININNumberFormat]) = naminstall("%G");
  EXPECT_EQ(show(num(0.5)), "0.5");
  NAMEVALUE(ininame[ININNumberFormat]) = ininame[ININNumberFormat];  // unassigned
  EXPECT_EQ(show(num(0.5)), "0.5000");
}

TEST_F(NumberFormatTest, RefusesFormatsNotForOneDouble) {
  const char* bad[] = {"%d", "%s", "%f %f", "plain", "%*f", "%.*f", "%n", "%", "%5", "%1000f", "%.1000e", "%llf"};
  for (const char* f : bad) {
    use(f);
    EXPECT_EQ(error_of([] { sprintnum(1.5); }), "invalid NumberFormat") << f;
  }
  use("%lf|%F");
  EXPECT_EQ(error_of([] { sprintnum(1.5); }), "invalid NumberFormat");
  use("%lf");
  EXPECT_EQ(std::string(sprintnum(1.5)), "1.500000");
  use("%.300f");
  EXPECT_EQ(error_of([] { sprintnum(1e100); }), "buffer not large enough for printing number");
  use(std::string(400, 'a').append("%g").c_str());
  EXPECT_EQ(error_of([] { sprintnum(1); }), "buffer not large enough for printing number");
}

// ---- expressions ------------------------------------------------------------------------

TEST(Expressions, FewestParentheses) {
  ALGEB a = N("a"), b = N("b"), c = N("c"), x = N("x"), y = N("y"), f = N("f");
  struct Case { ALGEB v; const char* text; } cases[] = {
      {op(SUM, {a, neg(b)}), "a-1*b"},
      {op(SUM, {a, imm(-2)}), "a-2"},
      {op(SUM, {a, neg(op(SUM, {b, c}))}), "a-1*(b+c)"},
      {op(SUM, {a, b, num(2.5)}), "a+b+2.5000"},
      {op(PROD, {a, op(POWER, {op(PROD, {b, c}), imm(-1)})}), "a/(b*c)"},
      {op(PROD, {op(SUM, {a, b}), c}), "(a+b)*c"},
      {op(POWER, {a, imm(-1)}), "a^(-1)"},
      {op(POWER, {a, op(POWER, {b, c})}), "a^b^c"},
      {op(POWER, {op(SUM, {a, b}), imm(2)}), "(a+b)^2"},
      {op(CATENATE, {op(CATENATE, {a, b}), c}), "(a.b).c"},
      {op(CATENATE, {a, op(CATENATE, {b, c})}), "a.(b.c)"},
      {op(RANGE, {op(RANGE, {a, b}), c}), "(a..b)..c"},
      {op(RANGE, {op(SUM, {a, imm(1)}), b}), "a+1..b"},
      {op(AND, {op(AND, {a, b}), c}), "a and b and c"},
      {op(AND, {op(OR, {a, b}), c}), "(a or b) and c"},
      {op(NOT, {op(AND, {a, b})}), "not (a and b)"},
      {op(EQUATION, {op(EQUATION, {a, b}), c}), "(a = b) = c"},
      {op(INEQUAT, {a, b}), "a <> b"},
      {op(LESSEQ, {a, op(SUM, {b, imm(1)})}), "a <= b+1"},
      {op(LESSTHAN, {a, b}), "a < b"},
      {op(COLON, {x, N("integer")}), "x:integer"},
      {op(FUNCTION, {f, x, y}), "f(x,y)"},
      {op(FUNCTION, {f}), "f()"},
      {op(FUNCTION, {ininame[ININabs], x}), "|x|"},
      {op(FUNCTION, {ininame[ININabs], x, y}), "abs(x,y)"},
      {op(FUNCTION, {op(FUNCTION, {f, x}), y}), "(f(x))(y)"},
      {op(TABLEREF, {a, imm(1), imm(2)}), "a[1,2]"},
      {op(TABLEREF, {op(SUM, {a, b}), imm(1)}), "(a+b)[1]"},
      {null, ""},
      {EmptyList, "[]"},
      {list({imm(1), imm(2), imm(3)}), "[1, 2, 3]"},
      {set({imm(1), imm(2), imm(3)}), "{1,2,3}"},
      {seq({a, b}), "a, b"},
      {seq({op(SUM, {a, b})}), "a+b"},
      {op(PROD, {}), ""},
      {New1(STOP), "quit"},
      {New1(HASH), ""},
      {New3(HASH, imm(1), imm(2)), "----unable to print----"},
      {New2(CONTROL, imm(1)), "----unable to print----"},
  };
  for (auto& c : cases) EXPECT_EQ(show(c.v), c.text) << c.text;
  EXPECT_EQ(show(op(SUM, {a, b}), 9), "(a+b)");
  EXPECT_EQ(show(seq({op(SUM, {a, b})}), 9), "(a+b)");  // a one-element sequence is transparent
  EXPECT_EQ(show(seq({a, b}), 1), "(a, b)");
}

TEST(Expressions, ShortStructuresPrintWithoutReadingPastTheirEnd) {
  // A user can assemble these kinds with any number of operands.
  EXPECT_EQ(show(op(CATENATE, {N("a")})), "a.");
  EXPECT_EQ(show(op(IF, {N("c")})), "if c then  fi");
  EXPECT_EQ(show(op(FOR, {N("i"), N("L")})), "for i in L while  do  od");
}

TEST(Statements, AssignIfForAndSequences) {
  ALGEB a = N("a"), b = N("b"), c = N("c"), i = N("i"), x = N("x");
  ALGEB tru = ininame[ININtrue];
  struct Case { ALGEB v; const char* text; } cases[] = {
      {op(ASSIGN, {a, b, imm(1)}), "a := b := 1"},
      {op(STATSEQ, {op(ASSIGN, {a, imm(1)}), b}), "a := 1; b"},
      {op(IF, {a, b}), "if a then b fi"},
      {op(IF, {a, b, c}), "if a then b else c fi"},
      {op(IF, {a, b, c, x, i}), "if a then b elif c then x else i fi"},
      {op(FOR, {i, imm(1), imm(1), imm(3), tru, x}), "for i to 3 do x od"},
      {op(FOR, {i, imm(2), imm(-1), null, op(LESSTHAN, {i, imm(9)}), x}),
       "for i from 2 by -1 while i < 9 do x od"},
      {op(FOR, {null, imm(1), imm(1), null, tru, x}), " do x od"},
      {op(FOR, {i, N("L"), tru, x}), "for i in L do x od"},
      {op(FOR, {i, N("L"), a, x}), "for i in L while a do x od"},
  };
  for (auto& c : cases) EXPECT_EQ(show(c.v), c.text) << c.text;
}

TEST(HashTables, EntriesInSlotOrder) {
  ALGEB tab = NewHashTab(5);
  hashinsert(6, N("y"), tab);
  hashinsert(1, N("x"), tab);
  EXPECT_EQ(show(tab), "[(1)=x,(6)=y]");
  EXPECT_EQ(show(NewHashTab(5)), "[]");
}

// ---- names, locals, parameters and procedures ---------------------------------------------

TEST(Names, NeedsQuotes) {
  struct Case { const char* name; int quote; } cases[] = {
      {"", 1}, {"minus", 1}, {"union", 1}, {"intersect", 1}, {"a b", 1}, {"1x", 1}, {"x-y", 1},
      {"x", 0}, {"_x1", 0}, {"Abc_9", 0}, {"\"", 0}, {"\"\"", 0}, {"\"\"\"", 0}, {"\"\"\"\"", 1}};
  for (auto c : cases) EXPECT_EQ(NeedsQuotes(c.name), c.quote) << c.name;
}

TEST(Names, QuotedOnlyInProcedureListings) {
  ALGEB odd = N("it's odd");
  EXPECT_EQ(show(odd), "it's odd");
  procprint = MakeImm(0);
  EXPECT_EQ(show(odd), "'it''s odd'");
  EXPECT_EQ(show(N("fine")), "fine");
  procprint = nullptr;
}

TEST(Procedures, ArrowForm) {
  ALGEB x = N("x");
  ALGEB square = op(PROC, {seq({x}), null, seq({ininame[ININarrow]}), null, null, op(POWER, {ref(PARAM, 1), imm(2)})});
  EXPECT_EQ(show(square), "x -> x^2");
  S(square, PROCparams) = seq({x, N("y")});
  EXPECT_EQ(show(square), "(x, y) -> x^2");
  S(square, PROCparams) = null;
  EXPECT_EQ(show(square), "() -> args[1]^2");  // no first parameter to name it
  EXPECT_EQ(procprint, nullptr);
}

TEST(Procedures, FullForm) {
  ALGEB a = N("a"), b = N("b"), t = N("t");
  ALGEB body = op(STATSEQ, {op(ASSIGN, {ref(LOCAL, 1), op(SUM, {ref(PARAM, 1), ref(PARAM, 2)})}),
                            ref(LOCAL, 1), ref(PARAM, -1), ref(PARAM, 0), ref(PARAM, -2)});
  ALGEB p = op(PROC, {seq({a, op(COLON, {b, N("integer")})}), seq({t}), seq({N("trace")}),
                      CreateString("adds"), N("numeric"), body});
  EXPECT_EQ(show(p),
            "proc (a, b:integer) -> numeric; local t; option trace; description adds; "
            "t := a+b; t; args; nargs; procname end");
  ALGEB plain = op(PROC, {seq({a, b}), null, seq({N("trace"), N("remember")}), null, null, ref(PARAM, 2)});
  EXPECT_EQ(show(plain), "proc (a, b) options trace, remember; b end");
  ALGEB builtin = op(PROC, {seq({a}), null, seq({ininame[ININbuiltin]}), null, null, imm(53)});
  EXPECT_EQ(show(builtin), "proc (a) option builtin; 53 end");
  // Outside a listing the references print by position.
  EXPECT_EQ(show(body), "loc[1] := args[1]+args[2]; loc[1]; args; nargs; procname");
}

TEST(Procedures, OptionalParameters) {
  ALGEB a = N("a"), b = N("b"), c = N("c");
  ALGEB qb = op(COLON, {b, N("integer")});
  ALGEB qc = op(COLON, {op(EQUATION, {c, imm(3)}), N("string")});
  // Completed: the triples [as written, default, local position].
  ALGEB done = op(PROC, {seq({a}), seq({b, c}), null, null, null, ref(LOCAL, 2),
                         seq({qb, ininame[ININNoDefault], imm(1), qc, imm(3), imm(2)})});
  EXPECT_EQ(show(done), "proc (a ; b:integer, c = 3:string) local b, c; c end");
  // As parsed: [declared locals, globals] and the optional parameters as written.
  ALGEB parsed = op(PROC, {seq({a}), seq({seq({N("t")}), null}), null, null, null, a, seq({qb, qc})});
  EXPECT_EQ(show(parsed), "proc (a ; b:integer, c = 3:string) local t; a end");
}

ALGEB running_local(ALGEB) { return naminstall("running"); }

TEST(Procedures, LexicalLocals) {
  ALGEB z = N("z");
  ALGEB owner = op(PROC, {null, seq({N("w"), z}), null, null, null, null});
  ALGEB lexical = New3(LOCAL, A(-2), owner);
  EXPECT_EQ(show(lexical), "z");  // no evaluator: the enclosing procedure's name
  LexicalLocalHook = running_local;
  EXPECT_EQ(show(lexical), "running");
  LexicalLocalHook = nullptr;
}

// ---- polymorphic printing -------------------------------------------------------------------

long level_seen_var = -1, level_seen_frame = -1;
bool print_as_box(ALGEB x) {
  level_seen_var = IMMVAL(IniValue(ININprintlevel));
  level_seen_frame = frame_printlevel();
  if (ID(x) == FUNCTION && S(x, 1) == naminstall("Failing")) userror("method failed");
  if (ID(x) == FUNCTION && S(x, 1) != naminstall("Box")) return false;
  prpart("<box>");
  return true;
}

class MethodTest : public ::testing::Test {
 protected:
  void SetUp() override { PrintMethodHook = print_as_box; }
  void TearDown() override { PrintMethodHook = nullptr; }
};

TEST_F(MethodTest, StructuresGoToTheirMethodWithPrintlevelZero) {
  IniValue(ININprintlevel) = MakeImm(3);
  Environment->stack[ENVprintlevel] = A(3);
  EXPECT_EQ(show(op(FUNCTION, {N("Box"), imm(1)})), "<box>");
  EXPECT_EQ(level_seen_var, 0);
  EXPECT_EQ(level_seen_frame, 0);
  EXPECT_EQ(show(op(FUNCTION, {N("Other"), imm(1)})), "Other(1)");
  EXPECT_EQ(error_of([] { show(op(FUNCTION, {N("Failing")})); }), "method failed");
  EXPECT_EQ(IMMVAL(IniValue(ININprintlevel)), 3);
  EXPECT_EQ(frame_printlevel(), 3);
  IniValue(ININprintlevel) = MakeImm(1);
  Environment->stack[ENVprintlevel] = A(1);
}

TEST_F(MethodTest, ListingsBypassMethods) {
  procprint = MakeImm(0);
  EXPECT_EQ(show(op(FUNCTION, {N("Box"), imm(1)})), "Box(1)");
  procprint = nullptr;
}

ALGEB fake_decompress(ALGEB) { return op(SUM, {N("a"), N("b")}); }

TEST(Compressed, PrintsItsValueInPlace) {
  ALGEB packed = Newl1(3, COMPRESSED);
  EXPECT_EQ(show(packed), "----unable to print----");
  DecompressHook = fake_decompress;
  EXPECT_EQ(show(op(PROD, {packed, N("c")})), "(a+b)*c");
  DecompressHook = nullptr;
}

// ---- texts ------------------------------------------------------------------------------------

TEST(Texts, LongTextsAbbreviated) {
  std::string s199(199, 'x');
  EXPECT_EQ(show(str(s199)), s199);
  std::string s200 = std::string(50, 'a') + std::string(139, 'm') + "bcdefghijkl";
  EXPECT_EQ(show(str(s200)), std::string(50, 'a') + " ..(200).. bcdefghijkl");
}

TEST(Texts, EscapedForms) {
  EscapedStrings = 1;
  EXPECT_EQ(show(str("it's a\\b\n\t\x07\x01\xff\"")), "'it''s a\\\\b\\n\\t\\a\\001\\377\"'");
  EXPECT_EQ(show(str(std::string(300, 'y'))), "'" + std::string(300, 'y') + "'");  // never abbreviated
  EXPECT_EQ(show(OneChar[0]), "''");
  EXPECT_EQ(error_of([] { show(str(std::string(69998, 'z'))); }), "string too long to print");
  EXPECT_EQ(show(str(std::string(69997, 'z'))).size(), 69999u);
  EscapedStrings = 0;
}

TEST(Texts, PrintstrBypassesTheColumn) {
  CaptureUnit out;
  lline = 7;
  std::string s = "a'b\\\"\x02" + std::string(2000, 'q');
  printstr(s.data(), static_cast<long>(s.size()));
  EXPECT_EQ(out.text(), "\"a''b\\\\\"\\002" + std::string(2000, 'q') + "\"");
  EXPECT_EQ(lline, 7);
}

// ---- the output primitive --------------------------------------------------------------------

TEST(Prpart, BreaksAtTheScreenWidth) {
  struct Case { long column; std::string piece; std::string out; long after; } cases[] = {
      {75, "abcde ", "abcde", 80},          // the blank that would pass the margin is dropped
      {75, "abcdef", "\nabcdef", 6},
      {75, "abcdefg", "\nabcdefg", 7},
      {75, "abcde", "abcde", 80},
      {0, "ab\n", "ab\n", 0},
      {75, "ab\ncd", "ab\ncd", 80},
  };
  for (auto& c : cases) {
    CaptureUnit out;
    lline = c.column;
    prpart(c.piece.c_str());
    EXPECT_EQ(out.text(), c.out) << c.piece;
    EXPECT_EQ(lline, c.after) << c.piece;
  }
}

TEST(Prpart, LongPiecesAreCutWithBackslashes) {
  std::string piece;
  for (int i = 0; i < 200; i++) piece += static_cast<char>('a' + i % 26);
  {
    CaptureUnit out;
    lline = 75;
    prpart(piece.c_str());
    std::string want = piece.substr(0, 4) + "\\\n" + piece.substr(4, 79) + "\\\n" + piece.substr(83, 79) + "\\\n" +
                       piece.substr(162);
    EXPECT_EQ(out.text(), want);
    EXPECT_EQ(lline, 38);
  }
  {
    CaptureUnit out;
    lline = 79;  // at the last position: a new line first
    prpart(piece.substr(0, 81).c_str());
    EXPECT_EQ(out.text(), "\n" + piece.substr(0, 79) + "\\\n" + piece.substr(79, 2));
  }
  {
    CaptureUnit out;
    BreakLongLines = 0;
    lline = 75;
    prpart(piece.c_str());
    EXPECT_EQ(out.text(), piece);
    EXPECT_EQ(lline, 275);
    BreakLongLines = 1;
  }
}

TEST(Prpart, MendlineAndPrintBuiltin) {
  CaptureUnit out;
  char buf[16];
  {
    DivertPrint divert(buf, sizeof buf);
    prpart("xy");
    mendline();  // ends the line of the unit, not of the diversion
  }
  EXPECT_STREQ(buf, "xy");
  lline = 33;
  EXPECT_EQ(printvalues(seq({imm(1), CreateString("two"), N("x"), op(SUM, {N("a"), N("b")})})), null);
  EXPECT_EQ(out.text(), "\n1 two x a+b\n");
  EXPECT_EQ(lline, 0);
}

// ---- diversion --------------------------------------------------------------------------------

TEST(Diversion, BoundedByTheBuffer) {
  char small[10];
  EXPECT_EQ(error_of([&] {
              DivertPrint divert(small, sizeof small);
              prpart("123456789");
              EXPECT_STREQ(small, "123456789");
              prpart("0");
            }),
            "String too long for sprintf");
  EXPECT_EQ(PrintToString, nullptr);
  EXPECT_EQ(PrintToCap, PRINTBUFSIZE);

  static char big[PRINTBUFSIZE];
  EXPECT_EQ(error_of([&] {
              DivertPrint divert(big, sizeof big);
              std::string s(69999, 'w');
              prpart(s.c_str());
              EXPECT_EQ(divert.length(), 69999);
              prpart("w");
            }),
            "String too long for sprintf");
}

TEST(Diversion, NestedGuardsRestoreTheOuterBuffer) {
  char outer[32], inner[8];
  DivertPrint a(outer, sizeof outer);
  prpart("out:");
  {
    DivertPrint b(inner, sizeof inner);
    prpart("in");
    EXPECT_EQ(PrintToCap, 8);
  }
  prpart("more");
  EXPECT_STREQ(outer, "out:more");
  EXPECT_STREQ(inner, "in");
  EXPECT_EQ(PrintToCap, 32);
}

// ---- domain records ------------------------------------------------------------------------------

ALGEB make_match(double sim, long o1, long o2, float pam, float var, int l1, int l2) {
  ALGEB m = Newl1(6, MATCH);
  MatchRec* r = Match_of(m);
  r->Sim = sim;
  r->Offset1 = o1;
  r->Offset2 = o2;
  r->PamNumber = pam;
  r->PamVariance = var;
  r->Length1 = l1;
  r->Length2 = l2;
  return m;
}

TEST(Records, MatchForms) {
  struct Case { ALGEB m; const char* text; } cases[] = {
      {make_match(123.45, 10, 200, 80, 25.5, 30, 31), "Match(123.5,10,200,30,31,80,25.5)"},
      {make_match(0, 10, 200, 80, std::nanf(""), 30, 31), "Match(0.0,10,200,30,31,80,nan)"},
      {make_match(56.0, 1, 2, 120, 0, 3, 4), "Match(56.0,1,2,3,4,120)"},
      {make_match(0, 1, 2, 120, 0, 3, 4), "Match(0,1,2,3,4,120)"},
      {make_match(0, 1, 2, 0, 0, 0, 4), "Match(0,1,2,0,4)"},
      {make_match(0, 1, 2, 0, 0, 0, 0), "Match(1,2)"},
  };
  for (auto& c : cases) EXPECT_EQ(show(c.m), c.text) << c.text;
}

ALGEB make_matrix(double pam, int dim) {
  ALGEB x = Newl1(76 + dim * dim, DAYMATRIX);
  DayMatrixRec* m = DM_of(x);
  m->type = naminstall("Peptide");
  m->Mapping = nullptr;
  m->DelCost = null;
  m->DelCostArray = null;
  m->dim = static_cast<int16_t>(dim);
  m->PamNumber = pam;
  m->MaxSim = 14.25;
  m->FixedDel = -20.5;
  m->IncDel = -1.25;
  for (int k = 0; k < dim * dim; k++) m->Simi()[k] = k % 7 - 3.5;
  return x;
}

TEST(Records, DayMatrixForms) {
  ALGEB dm = make_matrix(250, 21);
  EXPECT_EQ(show(dm), "DayMatrix(Peptide, pam=250, Sim: max=14.250, min=-3.500, del=-20.500-1.250*(k-1))");
  ALGEB odd = make_matrix(0.5, 3);
  DM_of(odd)->type = CreateString("mine");
  DM_of(odd)->Mapping = N("mymap");
  DM_of(odd)->DelCost = N("gapcost");
  EXPECT_EQ(show(odd), "DayMatrix(mine, pam=0.5, Sim: max=14.250, min=-3.500, Mapping=mymap, dim=3, del=gapcost)");
}

TEST(Records, DayMatrixReferencesUnderEscapedStrings) {
  ALGEB DM = N("DM"), DMS = N("DMS");
  ALGEB m250 = make_matrix(250, 2), m100 = make_matrix(100, 2), m7 = make_matrix(7.123456789, 2);
  EscapedStrings = 1;
  NAMEVALUE(DM) = make_matrix(250.0001, 2);
  NAMEVALUE(DMS) = list({make_matrix(50, 2), make_matrix(100.0009, 2), imm(3), m7});
  EXPECT_EQ(show(m250), "DM");
  EXPECT_EQ(show(m100), "DMS[2]");
  EXPECT_EQ(show(m7), "DayMatrix(7.123457)");  // DMS is searched only up to its first non-matrix
  NAMEVALUE(DM) = nullptr;
  NAMEVALUE(DMS) = nullptr;
  EXPECT_EQ(show(m250), "DayMatrix(250)");
  EscapedStrings = 0;
}

// A small database: a header, then two entries.
class DatabaseTest : public ::testing::Test {
 protected:
  std::string text =
      "<H>hdr</H>"
      "<E><AC>P1; X</AC><SEQ>ABCDEF</SEQ></E>"
      "<E><ID>Q2</ID><SEQ>GH</SEQ></E>"
      "<E><DE>none</DE></E>";
  std::vector<uint32_t> offsets;
  ALGEB db = nullptr, chars = nullptr;

  void SetUp() override {
    chars = NewTextOf(text.data(), static_cast<long>(text.size()));
    for (size_t p = text.find("<E>"); p != std::string::npos; p = text.find("<E>", p + 1))
      offsets.push_back(static_cast<uint32_t>(p));
    offsets.push_back(static_cast<uint32_t>(text.size()));
    db = Newl1(33, DNAFILE);
    DatabaseRec* r = DB_of(db);
    std::strcpy(r->FileName, "test.db");
    r->string = TEXTCHARS(chars);
    r->TotChars = text.size();
    r->TotEntries = offsets.size() - 1;
    r->TotAA = 8;
    r->type = CreateString("Peptide");
    r->EntryOffset = offsets.data();
    r->PatSwap = 123;
    IniValue(ININDB) = db;
    EntryNumberHook = entry_number;
    SearchTagHook = search_tag;
    EscapedStrings = 1;
  }
  void TearDown() override {
    IniValue(ININDB) = nullptr;
    EntryNumberHook = nullptr;
    SearchTagHook = nullptr;
    EscapedStrings = 0;
  }
  ALGEB view(const char* piece, size_t from = 0) {
    size_t at = text.find(piece, from);
    return NewView(TEXTCHARS(chars) + at, static_cast<long>(std::strlen(piece)));
  }

  static long entry_number(ALGEB d, unsigned long off) {
    const DatabaseRec* r = DB_of(d);
    long lo = -1, hi = static_cast<long>(r->TotEntries);
    while (hi - lo > 1) {
      long j = (lo + hi) / 2;
      if (off < r->EntryOffset[j]) hi = j;
      else lo = j;
    }
    return lo + 1;
  }
  static ALGEB search_tag(const char* tag, const char* t, long n) {
    std::string s(t, static_cast<size_t>(n)), open = std::string("<") + tag + ">";
    size_t a = s.find(open);
    if (a == std::string::npos) return OneChar[0];
    a += open.size();
    size_t b = s.find(std::string("</") + tag + ">", a);
    if (b == std::string::npos) return OneChar[0];
    return NewView(t + a, static_cast<long>(b - a));
  }
};

TEST_F(DatabaseTest, TextsPrintAsReferences) {
  size_t e2 = text.find("<E><ID>");
  struct Case { ALGEB t; const char* out; } cases[] = {
      {chars, "DB[string]"},
      {view("BCD"), "Sequence(AC('P1'))[2..4]"},
      {view("ABCDEF"), "Sequence(AC('P1'))"},
      {view("GH"), "Sequence(ID('Q2'))"},
      {NewView(TEXTCHARS(chars) + e2, static_cast<long>(text.find("<E>", e2 + 1) - e2)), "Entry(ID('Q2'))"},
      {view("F</SEQ></E><E>"), "DB[string,38..51]"},   // runs past its entry
      {view("hdr"), "DB[string,4..6]"},                // before the first entry
      {view("<AC>"), "'<AC>'"},                        // inside an entry, outside its sequence
      {view("none"), "DB[string,87..90]"},             // an entry without AC or ID
      {CreateString("BCD"), "'BCD'"},                  // not in the database
  };
  for (auto& c : cases) EXPECT_EQ(show(c.t), c.out) << c.out;
}

TEST_F(DatabaseTest, WithoutTheSequenceSubsystemTextsPrintAsStrings) {
  EntryNumberHook = nullptr;
  EXPECT_EQ(show(view("BCD")), "'BCD'");
  EXPECT_EQ(show(chars), "DB[string]");
  EscapedStrings = 0;
  EntryNumberHook = entry_number;
  EXPECT_EQ(show(view("BCD")), "BCD");
}

TEST_F(DatabaseTest, DatabaseRecord) {
  EXPECT_EQ(show(db), "Peptide file(test.db(" + std::to_string(text.size()) +
                          "), no index, 3 entries, 8 aminoacids)");
  DB_of(db)->type = CreateString("DNA");
  DB_of(db)->PatSwap = 0;
  EXPECT_EQ(show(db), "DNA file(test.db(" + std::to_string(text.size()) + "), 3 entries, 8 bases)");
}

// ---- output units ----------------------------------------------------------------------------------

class OutputUnits : public ::testing::Test {
 protected:
  char dir[64] = "/tmp/pelmar-units-XXXXXX";
  FILE* saved = nullptr;
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir), nullptr);
    saved = w_unit;
  }
  void TearDown() override {
    while (w_unit0 > 0) openoutput(N("previous"), false);
    w_unit = saved;
    std::string cmd = std::string("rm -rf ") + dir;  // dir is our own mkdtemp name
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(int i) { return std::string(dir) + "/out" + std::to_string(i); }
  std::string read(const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "r");
    if (f == nullptr) return "<missing>";
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
};

TEST_F(OutputUnits, WritingAppendingAndGoingBack) {
  openoutput(CreateString(path(1).c_str()), false);
  printvalues(seq({N("abc")}));
  openoutput(N("previous"), false);
  openoutput(CreateString(path(1).c_str()), true);
  printvalues(seq({N("def")}));
  openoutput(N("previous"), false);
  EXPECT_EQ(read(path(1)), "abc\ndef\n");
  EXPECT_EQ(w_unit, saved);
  openoutput(CreateString(path(1).c_str()), false);  // truncates
  openoutput(N("previous"), false);
  EXPECT_EQ(read(path(1)), "");
}

TEST_F(OutputUnits, ThirtiethNestedUnitIsRefused) {
  for (int i = 1; i <= MAXOUTUNITS; i++) openoutput(CreateString(path(i).c_str()), false);
  EXPECT_EQ(w_unit0, 29);
  EXPECT_EQ(error_of([&] { openoutput(CreateString(path(30).c_str()), false); }),
            "too many open output files, use OpenWriting(previous)");
  EXPECT_EQ(read(path(30)), "<missing>");  // refused before anything was opened
  EXPECT_EQ(w_unit0, 29);
  for (int i = 1; i <= MAXOUTUNITS; i++) openoutput(N("previous"), false);
  EXPECT_EQ(w_unit, saved);
  EXPECT_EQ(error_of([] { openoutput(N("previous"), false); }), "there is no previous output file open");
}

TEST_F(OutputUnits, TerminalStaysUsableAfterPrevious) {
  openoutput(N("terminal"), false);
  EXPECT_EQ(w_unit, stdout);
  openoutput(N("previous"), false);
  EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);
  EXPECT_NE(std::fputs("", stdout), EOF);
  EXPECT_EQ(std::ferror(stdout), 0);
}

TEST_F(OutputUnits, Refusals) {
  std::string missing = std::string(dir) + "/no/such/dir";
  EXPECT_EQ(error_of([&] { openoutput(CreateString(missing.c_str()), false); }),
            "Pelmar cannot open file " + missing + " to write to ");
  EXPECT_EQ(w_unit0, 0);
  optserver = 1;
  EXPECT_EQ(error_of([] { openoutput(MakeImm(3), false); }), "cannot do OpenAppending/OpenWriting as a server");
  optserver = 0;
  EXPECT_EQ(error_of([] { openoutput(MakeImm(3), false); }), "cannot convert to character string");
}

// A unit the system refuses raises at every refused write, keeps its place
// on the stack, and is popped by previous even when only its last flush is
// refused; a refused flush of the current unit opens nothing.
TEST_F(OutputUnits, RefusedWritesLeaveTheStackAsItWas) {
  const std::string refused = std::string("Pelmar cannot write to file /dev/full: ") + std::strerror(ENOSPC);
  openoutput(CreateString("/dev/full"), false);
  for (int turn = 0; turn < 2; turn++) {
    EXPECT_EQ(error_of([] { printvalues(N("lost")); }), refused);
    EXPECT_EQ(w_unit0, 1);
  }
  prpart("held until the unit is closed");
  EXPECT_EQ(error_of([] { openoutput(N("previous"), false); }), refused);
  EXPECT_EQ(w_unit0, 0);
  EXPECT_EQ(w_unit, saved);

  openoutput(CreateString("/dev/full"), true);
  prpart("y");
  EXPECT_EQ(error_of([&] { openoutput(CreateString(path(1).c_str()), false); }), refused);
  EXPECT_EQ(read(path(1)), "<missing>");
  EXPECT_EQ(w_unit0, 1);
  openoutput(N("previous"), false);  // the failed flush dropped "y": nothing left to refuse
  EXPECT_EQ(w_unit, saved);
}

// ---- file names -------------------------------------------------------------------------------------

std::string expanded(const std::string& name, long cap = 256) {
  std::vector<char> buf(static_cast<size_t>(cap));
  expandname(CreateString(name.c_str()), buf.data(), cap);
  return buf.data();
}

TEST(Expandname, HomeDirectories) {
  std::string home = getpwuid(getuid())->pw_dir;
  std::string root = getpwnam("root")->pw_dir;
  EXPECT_EQ(expanded("~/data"), home + "/data");
  EXPECT_EQ(expanded("~"), home);
  EXPECT_EQ(expanded("~root/x"), root + "/x");
  EXPECT_EQ(expanded("~root"), root);
  EXPECT_EQ(expanded("a/~b"), "a/~b");
  EXPECT_EQ(expanded(""), "");
  char buf[32];
  expandname(N("plain"), buf, sizeof buf);
  EXPECT_STREQ(buf, "plain");
}

TEST(Expandname, Errors) {
  EXPECT_EQ(error_of([] { expanded("~nosuchuser/x"); }), "Unknown user: nosuchuser");
  EXPECT_EQ(error_of([] { expanded("~abcdefghijklmnopqrstuvwxyz/x"); }), "Unknown user: abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(expanded(std::string(255, 'n')), std::string(255, 'n'));
  EXPECT_EQ(error_of([] { expanded(std::string(256, 'n')); }), "File name too long");
  std::string root = getpwnam("root")->pw_dir;
  long cap = static_cast<long>(root.size()) + 3;  // room for two more characters and the NUL
  EXPECT_EQ(expanded("~root/a", cap), root + "/a");
  EXPECT_EQ(error_of([&] { expanded("~root/ab", cap); }), "File name too long");
  EXPECT_EQ(error_of([&] { expanded("~root", static_cast<long>(root.size())); }), "File name too long");
}

}  // namespace
