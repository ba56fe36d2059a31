// Tokens, numbers, strings and help lines.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/input.h"
#include "interp/lexer.h"
#include "kernel/hashtab.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "kernel_env.h"
#include "tree_dump.h"

using namespace kernel;
using namespace interp;
using testenv::dump;
using testenv::error_of;

namespace {

// The tokens of text (up to the end of input), each with its value where it has one.
std::vector<std::string> tokens_of(const std::string& text) {
  // Each call reads from its own string unit and pops it at the end; when yylex raises an error
  // the pop is skipped, which is why the error tests below pop the unit by hand.
  PushStringUnit(text.data(), static_cast<long>(text.size()));
  std::vector<std::string> out;
  for (;;) {
    int t = yylex();
    if (t == EOFSY) break;
    std::string s = std::to_string(t);
    if (t == NATURAL || t == SYMBOL || t == TEXTSY || t == SUMSY || t == PRODUCTSY) s += ":" + dump(yylval);
    // Relations are reported as yylval_relop shifted right by BITSLEN, except the negated LESSEQ,
    // written -16: the cases below expect 16 for <=, -16 for >= and 15 for <>.
    if (t == RELOP) s += ":" + std::to_string(yylval_relop == -LESSEQ ? -16 : yylval_relop >> BITSLEN);
    out.push_back(s);
  }
  PopStringUnit();
  return out;
}

std::string tok(int t, const std::string& v = "") { return std::to_string(t) + (v.empty() ? "" : ":" + v); }

// The first pass checks that text is a single token; the second lexes only that token, without the
// newline, so yylval holds its value when DBL reads it.
double number_of(const std::string& text) {
  auto toks = tokens_of(text + "\n");
  EXPECT_EQ(toks.size(), 1u) << text;
  PushStringUnit(text.data(), static_cast<long>(text.size()));
  yylex();
  PopStringUnit();
  return DBL(yylval);
}

// Among the cases: ** and ^ give the same token, three dots lex like two, a backslash before a
// newline joins ab and cd into one symbol, # drops the rest of its line including the ;, and runs
// of double quotes are symbols.
TEST(Lexer, TokensAndValues) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"1..5", {tok(NATURAL, "1"), tok(ELLIPSIS), tok(NATURAL, "5")}},
      {"a**b", {tok(SYMBOL, "a"), tok(POWSY), tok(SYMBOL, "b")}},
      {"a^b", {tok(SYMBOL, "a"), tok(POWSY), tok(SYMBOL, "b")}},
      {"a >= b", {tok(SYMBOL, "a"), tok(RELOP, "-16"), tok(SYMBOL, "b")}},
      {"a <= b", {tok(SYMBOL, "a"), tok(RELOP, "16"), tok(SYMBOL, "b")}},
      {"<>", {tok(RELOP, "15")}},
      {"x := y: z", {tok(SYMBOL, "x"), tok(ASSIGNSY), tok(SYMBOL, "y"), tok(COLONSY), tok(SYMBOL, "z")}},
      {"union minus intersect options option", {tok(SUMSY, "union"), tok(SUMSY, "minus"),
                                                tok(PRODUCTSY, "intersect"), tok(OPTIONSY), tok(OPTIONSY)}},
      {"quit done stop", {tok(QUIT), tok(QUIT), tok(QUIT)}},
      {"\" \"\" \"\"\"", {tok(SYMBOL, "\""), tok(SYMBOL, "\"\""), tok(SYMBOL, "\"\"\"")}},
      {"a -> b", {tok(SYMBOL, "a"), tok(OPERSY), tok(SYMBOL, "b")}},
      {"ab\\\ncd", {tok(SYMBOL, "abcd")}},
      {"x # comment ; y\nz", {tok(SYMBOL, "x"), tok(SYMBOL, "z")}},
      {"1...3", {tok(NATURAL, "1"), tok(ELLIPSIS), tok(NATURAL, "3")}},
      {"a.b", {tok(SYMBOL, "a"), tok(DOTSY), tok(SYMBOL, "b")}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(std::string(c.text) + "\n"), c.want) << c.text;
}

TEST(Lexer, Strings) {
  struct Case {
    const char* text;
    std::string chars;
  } cases[] = {{"'it''s'", "it's"}, {"'\\n'", "\n"}, {"''", ""}, {"'\\101'", "A"}, {"'a\\'b'", "a'b"},
               {"'\\400'", " 0"}, {"'tab\\tx'", "tab\tx"}};
  for (const auto& c : cases) {
    std::string text = std::string(c.text) + "\n";
    PushStringUnit(text.data(), static_cast<long>(text.size()));
    ASSERT_EQ(yylex(), TEXTSY) << c.text;
    PopStringUnit();
    // TEXTLEN bounds the compare, so the expected text is checked in full, its length included.
    EXPECT_EQ(std::string(TEXTCHARS(yylval), static_cast<size_t>(TEXTLEN(yylval))), c.chars) << c.text;
  }
  EXPECT_EQ(tokens_of("''\n"), std::vector<std::string>{tok(TEXTSY, "''")});
  PushStringUnit("''\n", 3);
  yylex();
  PopStringUnit();
  // The empty text is the shared OneChar[0] itself, compared by identity.
  EXPECT_EQ(yylval, OneChar[0]);
}

TEST(Lexer, Numbers) {
  EXPECT_EQ(number_of(".5"), 0.5);
  // An exponent letter with no digits after it still gives 1.
  EXPECT_EQ(number_of("1e"), 1.0);
  EXPECT_EQ(number_of("0.000"), 0.0);
  EXPECT_EQ(number_of("2.5e3"), 2500.0);
  EXPECT_EQ(number_of("12E-1"), 1.2);
  const char* exact[] = {"0.1", "2.2250738585072014e-308", "123456789012345678901234567890", "3.141592653589793238",
                         "1e308", "0.000123456789"};
  for (const char* s : exact) {
    double got = number_of(s), want = std::strtod(s, nullptr);
    // memcmp asks for the very bits strtod gives, including the smallest normal double and a
    // 30-digit integer, not just a value that compares equal.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << s;
  }
}

TEST(Lexer, NumberErrors) {
  EXPECT_EQ(error_of([] { number_of("1.2.3"); }), "multiple dots in decimal number");
  // Each error leaves the string unit pushed by tokens_of in place; it is popped here before the
  // next case.
  PopStringUnit();
  EXPECT_EQ(error_of([] { number_of("1e400"); }), "numeric too large/small");
  PopStringUnit();
  EXPECT_EQ(error_of([] { number_of("1e-400"); }), "numeric too large/small");
  PopStringUnit();
}

TEST(Lexer, SymbolLength) {
  std::string ok(499, 's'), too_long(500, 's');
  EXPECT_EQ(tokens_of(ok + "\n"), std::vector<std::string>{tok(SYMBOL, ok)});
  // 500 characters is one too many; 499 is the longest symbol accepted.
  EXPECT_EQ(error_of([&] { tokens_of(too_long + "\n"); }), "symbol too long, if it is a string, enclose it in quotes (')");
  PopStringUnit();
}

TEST(HelpLines, Rewrites) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"?\n", "help();\n"},          {"??\n", "help();\n"},           {"?;\n", "help(';');\n"},
      {"?:\n", "help(';');\n"},      {"?'\n", "help(quote);\n"},      {"?,\n", "help(',');\n"},
      {"?\"\n", "help(ditto);\n"},   {"?ab/c[d]\n", "help('ab','c','d');\n"},
      {"? sort\n", "help('sort');\n"}, {"  ?sort;\n", "help('sort');\n"}, {"?'sort'\n", "help('sort');\n"},
      {"?.x.y\n", "help('.xy');\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteHelpLine(c.line), c.want) << c.line;
  // A thousand commas add 3000 characters to the empty help call, three per comma.
  std::string commas = "?" + std::string(1000, ',') + "\n";
  std::string rewritten = RewriteHelpLine(commas);
  EXPECT_EQ(rewritten.size(), std::string("help('');\n").size() + 3000);
}

}  // namespace
