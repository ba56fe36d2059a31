// The evaluator's shortcuts against the general rules they stand in for:
// remembered procedure facts forgotten at collections, sums and relations of
// plain numbers at the edges of exact integer arithmetic in doubles, the
// loop variable read and written directly, interrupts still seen by a loop
// whose body evaluates nothing, and argument sequences given back only when
// nothing can refer to them.
#include <cmath>
#include <cstring>
#include <string>

#include "interp/procfacts.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "interp_env.h"
#include "tree_dump.h"

using namespace kernel;
using namespace interp;
using testenv::dump;
using testenv::error_of;
using testenv::run;

namespace {

std::string value_of(const std::string& program) {
  std::string out;
  std::string err = error_of([&] { out = dump(run(program)); });
  return err.empty() ? out : "error: " + err;
}

bool facts_empty() {
  for (const ProcFacts& f : proc_facts_cache)
    if (f.proc != nullptr) return false;
  return true;
}

TEST(ProcFacts, ForgottenAtEachCollection) {
  run("h := proc(x) x end: h(1):");
  EXPECT_FALSE(facts_empty());
  gc();
  EXPECT_TRUE(facts_empty());
}

// A freed procedure's place may come back as another procedure after a
// collection. Copying a typed procedure over a bare one that was called
// stands for that: the call must be checked by the new procedure's facts,
// not by the remembered ones (nothing to check).
TEST(ProcFacts, ProcedureInAFreedPlaceIsCheckedByItsOwnFacts) {
  run("h := proc(x) x end: g := proc(x:string) x end:");
  EXPECT_EQ(value_of("h(1);"), "1");
  ALGEB hp = NAMEVALUE(naminstall("h")), gp = NAMEVALUE(naminstall("g"));
  ASSERT_EQ(LENGTH(hp), LENGTH(gp));
  gc();
  std::memcpy(hp + 1, gp + 1, static_cast<size_t>(LENGTH(gp) - 1) * sizeof(WORD));
  EXPECT_EQ(value_of("h(1);"), "error: h expects a 1st argument, x:string, found: 1");
  EXPECT_EQ(value_of("h('a');"), "'a'");
}

// A bare procedure's argument sequence goes back to the store when its call
// returns, unless the value of args was taken: by the body, or by an
// expression made elsewhere and evaluated in the procedure's frame. The
// calls after each keep would reuse the sequence's place if it were given
// back.
TEST(ArgumentSequences, KeptWhenTheValueOfArgsWasTaken) {
  run("eval := proc() option builtin; 3 end:");
  ALGEB carried = Newl1(2, PARAM);  // args, as a value made outside any body
  carried[1] = -1;
  NAMEVALUE(naminstall("carried")) = carried;
  run("whole := proc() global w; w := args; 0 end: keep := proc(x) global kept; kept := eval(carried); 0 end:");
  run("seen := proc(x) x end:");
  const char* cases[][2] = {
      {"whole(1, 2): seen(3, 4): seen(5, 6): w;", "EXPSEQ(1,2)"},
      {"keep(7, 8): seen(9, 10): seen(11, 12): kept;", "EXPSEQ(7,8)"},
      {"seen(13, 14);", "13"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(c[0]), c[1]) << c[0];
}

// Sums of integers near 2^52 and 2^53 give what the compensated double sum
// gives, whichever shortcut takes them: names, parameters, call arguments.
TEST(PlainArithmetic, SumsAtTheEdgeOfExactIntegers) {
  const long p52 = 1L << 52, p53 = 1L << 53, maximm = (1L << 62) - 1;
  const long cases[][2] = {{p52 - 1, 1},  {p52, 1},         {p53, 1},      {-(p52 - 1), -1},
                           {-p52, -1},    {p52 - 1, p52 - 1}, {maximm, maximm}, {maximm, -maximm - 1},
                           {p53 + 1, -1}, {-p53 - 3, 1}};
  run("p := proc(n, m) n + m end: q := proc(n) n end:");
  for (const auto& c : cases) {
    std::string expected = dump(NewNumber(static_cast<double>(c[0]) + static_cast<double>(c[1])));
    std::string set = "x := " + std::to_string(c[0]) + ": y := " + std::to_string(c[1]) + ":";
    run(set);
    SCOPED_TRACE(set);
    EXPECT_EQ(value_of("x + y;"), expected);
    EXPECT_EQ(value_of("p(x, y);"), expected);
    EXPECT_EQ(value_of("q(x + y);"), expected);
    EXPECT_EQ(value_of("z := x: z := z + y: z;"), expected);
  }
}

// Relations compare as doubles: 2^53 and 2^53 + 1 are the same double.
TEST(PlainArithmetic, RelationsCompareAsDoubles) {
  run("x := 9007199254740992: y := 9007199254740993: r := proc(a, b) if a < b then 1 else 0 fi end:");
  const char* cases[][2] = {{"if x < y then 1 else 0 fi;", "0"}, {"if x <= y then 1 else 0 fi;", "1"},
                            {"if x = y then 1 else 0 fi;", "1"},  {"if x <> y then 1 else 0 fi;", "0"},
                            {"r(x, y);", "0"},                     {"r(1, 2);", "1"},
                            {"if 0.5 < 1 then 1 else 0 fi;", "1"}};
  for (const auto& c : cases) EXPECT_EQ(value_of(c[0]), c[1]) << c[0];
}

TEST(LoopVariable, ReadAndWrittenLikeAnyName) {
  const char* cases[][2] = {
      {"t := 0: for v from 0.5 by 0.25 to 1.5 do t := t + v od: t;", "5"},
      {"for v to 3 do od: v;", "4"},
      {"for v to 3 do v := v + 1 od: v;", "5"},
      {"for v to 3 do v := 'a' od:", "error: for loop variable reassigned improperly"},
      {"for v to 3 do v := proc() 1 end od:", "error: for loop variable reassigned improperly"},
      {"for printlevel from 0 to 1 do od: t := printlevel: printlevel := 1: t;", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(c[0]), c[1]) << c[0];
}

// The body `1` evaluates nothing, so only the loop's own poll can see the
// interrupt.
TEST(LoopVariable, LoopWithNothingToEvaluateStillPollsForInterrupts) {
  std::string program = "for v to 1000000000 do 1 od:";
  ALGEB s = interp::PelmarParse(program.data(), static_cast<long>(program.size()));
  InterruptNow = 1;
  int code = 0;
  Env frame{true, Environment->evlstlev, Environment->stack};
  {
    EnvGuard guard(&frame);
    try {
      evalstat_strict(s, 2);
    } catch (const NonLocalExit& e) {
      code = e.code;
    }
  }
  InterruptNow = 0;
  EXPECT_EQ(code, Main);
  EXPECT_LT(std::fabs(static_cast<double>(IMMVAL(NAMEVALUE(naminstall("v"))))), 3.0);
}

}  // namespace
