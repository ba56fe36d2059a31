// The evaluator's costs and helpers: allocation-free arithmetic loops,
// statuses in place of thrown exits, sequence flattening, conversions and
// profile lines.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "interp/conversions.h"
#include "interp/dispatch.h"
#include "interp/procs.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/output.h"
#include "kernel/profile.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "capture_unit.h"
#include "interp_env.h"
#include "tree_dump.h"

using namespace kernel;
using namespace interp;
using testenv::dump;
using testenv::error_of;
using testenv::run;

namespace {

TEST(Evaluator, ArithmeticLoopAllocatesNothing) {
  // The sum of 2i - 1 for i = 1..n is n squared, here 10^10.
  const std::string loop = "s := 0: for i to 100000 do s := s + 2*i - 1 od:";
  // Parsing happens before cused is read, so only evaluation is measured. An unchanged cused means
  // no storage was taken over the 100000 iterations.
  ALGEB s = PelmarParse(loop.data(), static_cast<long>(loop.size()));
  double before = cused;
  EXPECT_EQ(error_of([&] { evalstat_strict(s, 2); }), "");
  EXPECT_EQ(cused, before);
  EXPECT_EQ(dump(run("s;")), "10000000000");
}

TEST(Evaluator, ReturnBreakAndNextThrowNothing) {
  std::string fib;
  EXPECT_EQ(error_of([&] {
              run("return := proc() option builtin; 8 end:");
              run("fibr := proc(n) if n < 2 then return(n) fi; return(fibr(n-1) + fibr(n-2)) end:");
            }),
            "");
  // thrown_exits is read after the definitions, so only the recursion and the loop are counted.
  // fibr(15) = 610, and the loop adds 1..49 except 3, giving 1225 - 3 = 1222. An unchanged count
  // shows return, next and break threw no exit.
  long before = thrown_exits;
  EXPECT_EQ(error_of([&] { fib = dump(run("fibr(15);")); }), "");
  EXPECT_EQ(fib, "610");
  EXPECT_EQ(error_of([] { run("t := 0: for i to 100 do if i = 3 then next fi; if i = 50 then break fi; t := t + i od:"); }),
            "");
  EXPECT_EQ(dump(run("t;")), "1222");
  EXPECT_EQ(thrown_exits, before);
}

ALGEB seq_of(std::initializer_list<ALGEB> elems, WORD kind = EXPSEQ) {
  // Newl1 gets one slot more than the number of elements, and the elements fill the slots from 1;
  // kind sets the object's tag.
  ALGEB s = Newl1(elems.size() + 1, kind);
  long i = 1;
  for (ALGEB e : elems) S(s, i++) = e;
  return s;
}

TEST(FlattenExpseq, SplicesSequences) {
  ALGEB a = naminstall("a"), b = naminstall("b");
  struct Case {
    ALGEB in;
    const char* want;
  } cases[] = {
      {seq_of({a, seq_of({MakeImm(1), MakeImm(2)}), b}), "EXPSEQ(a,1,2,b)"},
      {seq_of({seq_of({}), a}), "EXPSEQ(a)"},
      {seq_of({a, seq_of({b}, EXPSEQ)}, FUNCTION), "FUNCTION(a,b)"},
  };
  // Nested expression sequences are spliced in order and an empty one disappears. A FUNCTION keeps
  // its kind while its sequence arguments are spliced.
  for (auto& c : cases) EXPECT_EQ(dump(FlattenExpseq(c.in, 0)), c.want);
  ALGEB in_place = seq_of({a, seq_of({b, b})});
  // With 25 as the second argument, the object itself is returned, changed in place.
  EXPECT_EQ(FlattenExpseq(in_place, 25), in_place);
  EXPECT_EQ(dump(in_place), "EXPSEQ(a,b,b)");
}

TEST(Conversions, Integers) {
  // The accepted range is symmetric: 2^31 - 1 passes, while 2^31 and -2^31 are both refused. A
  // number converts only when it is whole, so -5.0 passes and 2.5 does not.
  EXPECT_EQ(toInteger(MakeImm(2147483647)), 2147483647);
  EXPECT_EQ(toInteger(NewNumber(-5.0)), -5);
  struct Case {
    ALGEB x;
    const char* msg;
  } cases[] = {{MakeImm(2147483648L), "integer too large in context"},
               {MakeImm(-2147483648L), "integer too large in context"},
               {NewNumber(2.5), "cannot convert to integer"},
               {naminstall("x"), "cannot convert to integer"}};
  for (auto& c : cases) EXPECT_EQ(error_of([&] { toInteger(c.x); }), c.msg);
}

TEST(Conversions, CharactersAndNames) {
  std::string big(10000, 'c');
  ALGEB owner = CreateString((big + "tail").c_str());
  // Both views point into a longer string, so the byte after each is another character of owner.
  // 9999 characters convert and 10000 are refused.
  ALGEB ok = NewView(TEXTCHARS(owner), 9999), too_long = NewView(TEXTCHARS(owner), 10000);
  EXPECT_EQ(std::string(toCharptrU(ok)), std::string(9999, 'c'));
  EXPECT_EQ(error_of([&] { toCharptrU(too_long); }), "string too long to handle substrings appropriately");
  EXPECT_EQ(error_of([] { toCharptr(MakeImm(3)); }), "cannot convert to character string");
  // Names take at most 499 characters; 500 is refused.
  EXPECT_EQ(toNAME(CreateString(std::string(499, 'n').c_str())), naminstall(std::string(499, 'n').c_str()));
  EXPECT_EQ(error_of([] { toNAME(CreateString(std::string(500, 'n').c_str())); }),
            "string too long to convert to a name");
  EXPECT_EQ(error_of([] { toNAME(MakeImm(1)); }), "unable to convert to a name");
}

TEST(Profile, EntryAndExitLines) {
  std::string text;
  {
    // The capture lives in its own block so it is closed before the text is checked. printprofile
    // is cleared inside the block so later tests print no profile lines.
    testenv::CaptureUnit capture;
    printprofile = 1;
    run("pf := proc(n) n + 1 end: pf(1):");
    printprofile = 0;
    text = capture.text();
  }
  // Entry lines start with "->" and exit lines with "<-", each followed by the procedure name.
  EXPECT_NE(text.find("->pf "), std::string::npos) << text;
  EXPECT_NE(text.find("<-pf "), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(Dispatch, TwentyFourArgumentsNeedNoArgumentObject) {
  std::string params, args;
  for (int i = 1; i <= 24; i++) {
    params += (i > 1 ? ", a" : "a") + std::to_string(i);
    args += (i > 1 ? ", " : "") + std::to_string(i);
  }
  run("pid24 := proc(" + params + ") option builtin; 188 end:");
  std::string call = "pid24(" + args + "):";
  // Parsing happens before cused is read. The 24-argument call then completes without cused
  // rising, so no argument object is built for that many.
  ALGEB s = PelmarParse(call.data(), static_cast<long>(call.size()));
  double before = cused;
  ALGEB v = nullptr;
  EXPECT_EQ(error_of([&] { v = evalstat_strict(s, 2); }), "");
  EXPECT_TRUE(IMMINT(v));
  EXPECT_EQ(cused, before);
}

}  // namespace

namespace {

// A C++ exception that leaves a built-in's routine is a language error at
// the call, which an error trap catches like any other: memory the library
// could not get is "ran out of memory", anything else an internal error
// naming it.
TEST(Dispatch, CppExceptionsOfARoutineBecomeLanguageErrors) {
  // bad_alloc and the length_error from reserve both report "ran out of memory"; any other
  // exception becomes "internal error: " followed by its what() text.
  BindBuiltin(298, [](BuiltinArgs&) -> ALGEB { throw std::bad_alloc(); });
  BindBuiltin(299, [](BuiltinArgs& b) -> ALGEB {
    if (b.n == 0) throw std::length_error("vector::reserve");
    throw std::out_of_range("vector::_M_range_check");
  });
  // traperror, bound as built-in 2, returns the trapped error's message as a value, so it catches
  // a translated C++ exception like any language error.
  run("nomem := proc() option builtin; 298 end: thrower := proc(a) option builtin; 299 end:"
      "traperror := proc(x) option builtin; 2 end:");
  EXPECT_EQ(error_of([] { run("nomem();"); }), "ran out of memory");
  EXPECT_EQ(error_of([] { run("thrower();"); }), "ran out of memory");
  EXPECT_EQ(error_of([] { run("thrower(1);"); }), "internal error: vector::_M_range_check");
  std::string trapped;
  EXPECT_EQ(error_of([&] { trapped = dump(run("traperror(nomem());")); }), "");
  EXPECT_EQ(trapped, "ran out of memory");
}

}  // namespace
