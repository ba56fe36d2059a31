// Parse trees of statements, the grammar's refusals and syntax errors.
#include <cstring>
#include <string>

#include "interp/input.h"
#include "interp/lexer.h"
#include "interp/parser.h"
#include "kernel/names.h"
#include "kernel_env.h"
#include "tree_dump.h"

using namespace kernel;
using namespace interp;
using testenv::dump;
using testenv::error_of;

namespace {

std::string tree(const char* text) {
  ALGEB s = PelmarParse(text, static_cast<long>(std::strlen(text)));
  return s == nullptr ? "none" : dump(s);
}

TEST(Parser, Trees) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"x := 6/4", "ASSIGN(x,N1.5)"},
      {"x := a/2", "ASSIGN(x,PROD(a,POWER(2,-1)))"},
      {"a - 2", "SUM(a,-2)"},
      {"a - b", "SUM(a,PROD(-1,b))"},
      {"a + b + c", "SUM(a,b,c)"},
      {"(a + b) + c", "SUM(a,b,c)"},
      {"a + (b + c)", "SUM(a,SUM(b,c))"},
      {"a >= b", "LESSEQ(b,a)"},
      {"a > b", "LESSTHAN(b,a)"},
      {"a <> b", "INEQUAT(a,b)"},
      {"-a*b", "PROD(-1,a,b)"},
      {"-a^b", "PROD(-1,POWER(a,b))"},
      {"-a+b", "SUM(PROD(-1,a),b)"},
      {"not a = b", "NOT(EQUATION(a,b))"},
      {"a and b or c and d", "OR(AND(a,b),AND(c,d))"},
      {"a.b.c", "CATENATE(CATENATE(a,b),c)"},
      {"a union b minus c", "FUNCTION(minus,FUNCTION(union,a,b),c)"},
      {"a intersect b", "FUNCTION(intersect,a,b)"},
      {"x!", "FUNCTION(factorial,x)"},
      {"|x-1|", "FUNCTION(abs,SUM(x,-1))"},
      {"{}", "SET(NULL)"},
      {"[]", "LIST(NULL)"},
      {"{3}", "SET(EXPSEQ(3))"},
      {"[1,2]", "LIST(EXPSEQ(1,2))"},
      {"a[i][j]", "TABLEREF(a,i,j)"},
      {"a[i,j]", "TABLEREF(a,i,j)"},
      {"a[]", "a"},
      {"f()", "FUNCTION(f)"},
      {"f(x)(y)", "FUNCTION(FUNCTION(f,x),y)"},
      {"(f)(x)", "FUNCTION(f,x)"},
      {"f(x)[2]", "TABLEREF(FUNCTION(f,x),2)"},
      {"'text'(1)", "FUNCTION('text',1)"},
      {"(a,b),c", "EXPSEQ(a,b,c)"},
      {"a,(b,c)", "EXPSEQ(a,EXPSEQ(b,c))"},
      {"a, b := 1, 2", "ASSIGN(EXPSEQ(a,b),EXPSEQ(1,2))"},
      {"a := b := c", "ASSIGN(a,b,c)"},
      {"1..n", "RANGE(1,n)"},
      {"do ; x od", "FOR(NULL,1,1,NULL,true,STATSEQ(NULL,x))"},
      {"for i from 2 to 5 by 2 while i < 4 do x od", "FOR(i,2,2,5,LESSTHAN(i,4),x)"},
      {"for v in L do f(v); g(v) od", "FOR(v,L,true,STATSEQ(FUNCTION(f,v),FUNCTION(g,v)))"},
      {"if a then b elif c then d else e fi", "IF(a,b,c,d,e)"},
      {"if a then b fi", "IF(a,b)"},
      {"x -> x^2", "PROC(EXPSEQ(x),EXPSEQ(EXPSEQ(),NULL),EXPSEQ(operator,arrow),NULL,NULL,POWER(x,2))"},
      {"() -> 1", "PROC(NULL,EXPSEQ(EXPSEQ(),NULL),EXPSEQ(operator,arrow),NULL,NULL,1)"},
      {"(a,b) -> a", "PROC(EXPSEQ(a,b),EXPSEQ(EXPSEQ(),NULL),EXPSEQ(operator,arrow),NULL,NULL,a)"},
      {"x -> y -> x", "PROC(EXPSEQ(x),EXPSEQ(EXPSEQ(),NULL),EXPSEQ(operator,arrow),NULL,NULL,"
                      "PROC(EXPSEQ(y),EXPSEQ(EXPSEQ(),NULL),EXPSEQ(operator,arrow),NULL,NULL,x))"},
      {"proc(a, b:integer) local t; t := a end",
       "PROC(EXPSEQ(a,COLON(b,integer)),EXPSEQ(EXPSEQ(t),NULL),NULL,NULL,NULL,ASSIGN(t,a))"},
      {"proc(a:integer; b:integer=2) a end",
       "PROC(EXPSEQ(COLON(a,integer)),EXPSEQ(EXPSEQ(),NULL),NULL,NULL,NULL,a,EXPSEQ(COLON(b,EQUATION(integer,2))))"},
      {"proc(; b:integer) b end", "PROC(NULL,EXPSEQ(EXPSEQ(),NULL),NULL,NULL,NULL,b,EXPSEQ(COLON(b,integer)))"},
      {"proc() -> integer; global g; local l; option trace; description 'd'; 1 end",
       "PROC(NULL,EXPSEQ(EXPSEQ(l),EXPSEQ(g)),EXPSEQ(trace),'d',integer,1)"},
      {"module local x; x := 1 end", "PROC(EXPSEQ(),EXPSEQ(EXPSEQ(x),NULL),NULL,NULL,NULL,ASSIGN(x,1))"},
      {";", "none"},
      {"x; y", "STATSEQ(x,y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { EXPECT_EQ(tree(c.text), c.want) << c.text; }), "") << c.text;
}

TEST(Parser, ModuleUsesTheModuleMarker) {
  ALGEB m = PelmarParse("module 1 end", 12);
  EXPECT_EQ(S(m, PROCparams), ModuleNull);
  ALGEB empty = PelmarParse("{}", 2);
  EXPECT_EQ(empty, EmptySet);
  EXPECT_EQ(PelmarParse("[]", 2), EmptyList);
}

TEST(Parser, Refusals) {
  struct Case {
    const char* text;
    const char* msg;
  } cases[] = {
      {"x := 2/0", "division by zero"},
      {"for i from 1 from 2 do od", "repeated from part"},
      {"for i by 1 by 2 do od", "repeated by part"},
      {"to 1 to 2 do od", "repeated to part"},
      {"while a while b do od", "repeated while part"},
      {"proc(a, 1) a end", "parameter is not a symbol or symbol:type"},
      {"a < b < c", "syntax error"},
      {"a..b..c", "syntax error"},
      {"a^b^c", "syntax error"},
      {"a+-b", "syntax error"},
      {"a*-b", "syntax error"},
      {"a^-b", "syntax error"},
      {"--a", "syntax error"},
      {"a = not b", "syntax error"},
      {"(a)[1]", "syntax error"},
      {"[1,2][1]", "syntax error"},
      {"'abc'[2]", "syntax error"},
      {"a+b -> c", "syntax error"},
      {"()", "syntax error"},
      {"proc() global a; external b; 1 end", "syntax error"},
      {"for v in L from 1 do od", "syntax error"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { tree(c.text); }), c.msg) << c.text;
  EXPECT_EQ(r_unit0, -1);  // the string unit is gone after every error
}

TEST(Parser, DeepNestingIsRefusedNotACrash) {
  std::string deep = std::string(20000, '(') + "1" + std::string(20000, ')');
  EXPECT_EQ(error_of([&] { tree(deep.c_str()); }), "memory exhausted");
  std::string arrows;
  for (int i = 0; i < 12000; i++) arrows += "x->";
  arrows += "x";
  EXPECT_EQ(error_of([&] { tree(arrows.c_str()); }), "memory exhausted");
}

TEST(PelmarParse, KeepsTheOuterLookAhead) {
  // The outer unit's lexer has peeked the character after ":" when the nested parse runs.
  const char outer[] = "a:b;\n";
  PushStringUnit(outer, sizeof outer - 1);
  EXPECT_EQ(yylex(), SYMBOL);
  EXPECT_EQ(yylex(), COLONSY);
  EXPECT_EQ(tree("c := 1"), "ASSIGN(c,1)");
  EXPECT_EQ(error_of([] { tree("1 +"); }), "syntax error");
  EXPECT_EQ(yylex(), SYMBOL);
  EXPECT_EQ(dump(yylval), "b");
  PopStringUnit();
}

TEST(PelmarParse, TooLong) {
  std::string text(70000, 'x');
  EXPECT_EQ(error_of([&] { PelmarParse(text.data(), static_cast<long>(text.size())); }),
            "string to parse is too long");
}

}  // namespace
