// Structure conversion: random structures over every head are assembled,
// printed and evaluated; each gives a value or a language error, never a
// crash. Run it under the sanitizers to see reads past an object.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "capture_unit.h"
#include "interp/structconv.h"
#include "interp/statements.h"
#include "kernel/collector.h"
#include "kernel/errors.h"
#include "kernel/hashtab.h"
#include "kernel/names.h"
#include "kernel/printer.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "interp_env.h"

using namespace kernel;
using namespace interp;

namespace {

// Builds random structures of bounded size whose loops are bounded: counting
// loops run at most twice (from 1 or 2 to 0, 1 or 2 by 1 or 2), so that
// values doubled in nested loops stay small, and in-loops walk a value.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {
    for (const char* n : {"fz1", "fz2", "fz3", "fz4", "fzloop1", "fzloop2", "fzloop3", "fzloop4"})
      pool_.push_back(naminstall(n));
    // Names nothing refers to leave the name table at a collection.
    RegisterRoots(pool_.data(), static_cast<long>(pool_.size()));
    for (TypeName t : {ININplus, ININtimes, ININpower, ININstructure, ININlist, ININset, ININselect, ININcatenate,
                       ININequal, ININunequal, ININlessequal, ININless, ININAnd, ININNot, ININOr, ININexpseq,
                       ININrange, ININAssign, ININForLoop, ININIfStat, ININStatSeq, ININprocedure, ININMatch,
                       ININLocal, ININParam})
      heads_.push_back(tyname[t]);
    heads_.push_back(ininame[ININcolon]);
  }

  ~TreeMaker() { UnregisterRoots(pool_.data()); }
  TreeMaker(const TreeMaker&) = delete;
  TreeMaker& operator=(const TreeMaker&) = delete;

  const std::vector<ALGEB>& pool() const { return pool_; }

  ALGEB tree(int depth) {
    if (depth == 0 || pick(4) == 0) return leaf();
    ALGEB head = heads_[pick(heads_.size())];
    if (head == tyname[ININForLoop]) return loop(depth);
    if (head == tyname[ININprocedure]) return procedure(depth);
    if (head == tyname[ININLocal] || head == tyname[ININParam]) return fn(head, {small_int()});
    if (head == tyname[ININMatch]) {
      std::vector<ALGEB> args;
      for (int k = 0; k < 7; k++) args.push_back(pick(8) == 0 ? tree(depth - 1) : small_int());
      return fn(head, args);
    }
    if (head == tyname[ININAssign]) return assignment(depth);
    if (head == tyname[ININstructure] && pick(3) == 0) return fn(head, {procedure(depth - 1), tree(depth - 1)});
    std::vector<ALGEB> args;
    long n = pick(10) == 0 ? static_cast<long>(pick(5)) : fitting_count(head);
    for (long k = 0; k < n; k++) args.push_back(tree(depth - 1));
    return fn(head, args);
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  ALGEB small_int() { return MakeImm(static_cast<long>(pick(7)) - 3); }
  // Names are either read or assigned, never both: a value that names the
  // name it is assigned to grows without end when evaluated again and again
  // (an if on it, a call through it).
  ALGEB name() { return pool_[2 + pick(2)]; }
  ALGEB target() { return pool_[pick(2)]; }

  // An argument count the head accepts (most trees should assemble).
  long fitting_count(ALGEB head) {
    if (head == tyname[ININNot]) return 1;
    for (TypeName t : {ININpower, ININcatenate, ININequal, ININunequal, ININlessequal, ININless, ININAnd, ININOr,
                       ININrange})
      if (head == tyname[t]) return 2;
    if (head == ininame[ININcolon]) return 2;
    long n = static_cast<long>(pick(4));
    if (head == tyname[ININstructure] || head == tyname[ININselect]) return n + 1;
    if (head == tyname[ININAssign] || head == tyname[ININIfStat]) return n + 2;
    return n;
  }

  ALGEB fn(ALGEB head, const std::vector<ALGEB>& args) {
    ALGEB f = Newl1(args.size() + 2, FUNCTION);
    S(f, 1) = head;
    for (size_t k = 0; k < args.size(); k++) S(f, static_cast<long>(k) + 2) = args[k];
    return f;
  }
  ALGEB expseq(const std::vector<ALGEB>& args) { return fn(tyname[ININexpseq], args); }

  ALGEB packed() {
    ALGEB v = Newl1(3, LISTNUM);
    LISTNUMdata(v)[0] = 0.5;
    LISTNUMdata(v)[1] = 2;
    return v;
  }

  ALGEB leaf() {
    switch (pick(10)) {
      case 0: case 1: return small_int();
      case 2: return NewNumber(0.5);
      case 3: return CreateString("ab");
      case 4: return pick(2) ? ininame[ININtrue] : ininame[ININfalse];
      case 5: return pick(2) ? StringBreak() : StringNext();
      case 6: return expseq({});
      case 7: return packed();
      default: return name();
    }
  }

  // Targets are names to assign, or a number (refused): an indexed target
  // could make a value that contains itself, and the predefined names stay
  // untouched for the trees that follow.
  ALGEB assignment(int depth) {
    std::vector<ALGEB> args;
    for (long k = 1 + static_cast<long>(pick(2)); k > 0; k--) args.push_back(pick(8) == 0 ? small_int() : target());
    args.push_back(tree(depth - 1));
    return fn(tyname[ININAssign], args);
  }

  ALGEB loop(int depth) {
    // A counting loop reads its variable back after the body: each nesting
    // depth has its own, which nothing else assigns.
    ALGEB var = pick(4) == 0 ? expseq({}) : pool_[3 + depth];
    if (pick(2) == 0) return fn(tyname[ININForLoop], {var, tree(depth - 1), tree(depth - 1), tree(depth - 1)});
    return fn(tyname[ININForLoop],
              {var, MakeImm(1 + static_cast<long>(pick(2))), MakeImm(1 + static_cast<long>(pick(2))),
               MakeImm(static_cast<long>(pick(3))),
               pick(2) ? ininame[ININtrue] : tree(depth - 1), tree(depth - 1)});
  }

  ALGEB procedure(int depth) {
    std::vector<ALGEB> params;
    for (size_t k = pick(3); k > 0; k--)
      params.push_back(pick(3) == 0 ? fn(ininame[ININcolon], {target(), tyname[ININinteger]}) : target());
    ALGEB locals = pick(3) == 0 ? expseq({expseq({target()}), expseq({})}) : expseq({target(), target()});
    std::vector<ALGEB> args = {expseq(params), locals, pick(4) == 0 ? expseq({naminstall("remember")}) : expseq({}),
                               expseq({}), expseq({}), tree(depth)};
    if (pick(3) == 0) args.push_back(expseq({fn(ininame[ININcolon], {target(), tyname[ININstring]})}));
    if (pick(8) == 0) args[static_cast<long>(pick(args.size()))] = tree(depth);
    return fn(tyname[ININprocedure], args);
  }

  std::mt19937 rng_;
  std::vector<ALGEB> pool_;
  std::vector<ALGEB> heads_;
};

// The statement being run, a root as the shell's parsed statement is: the
// statements inside it end at the top level and release its generation.
ALGEB running = nullptr;

// How far the trees got: enough must assemble and evaluate for the test to
// reach the evaluator and the printer at all.
struct Reached {
  long assembled = 0, evaluated = 0;
};

// Assembles, prints and evaluates s as a statement typed at the top level.
// Errors, and a break, next or return that reaches the top, are fine.
void assemble_print_evaluate(ALGEB s, Reached& reached) {
  Env frame{true, Environment->evlstlev, Environment->stack};
  EnvGuard guard(&frame);
  try {
    running = s;
    ALGEB a = assemble(s);
    running = a;
    reached.assembled++;
    lineprint(a, 0);
    mendline();
    ALGEB v = evalstat_strict(a, 2);
    reached.evaluated++;
    lineprint(v, 0);
    mendline();
  } catch (const NonLocalExit& e) {
    EXPECT_TRUE(e.code == Error || e.code == Break || e.code == Return) << e.code;
  }
  flow = Flow::None;
}

TEST(Assemble, RandomStructuresGiveAValueOrALanguageError) {
  TreeMaker maker(20240611);
  testenv::CaptureUnit out;
  RegisterRoot(&running);
  Reached reached;
  for (int k = 0; k < 10000; k++) {
    assemble_print_evaluate(maker.tree(4), reached);
    for (ALGEB n : maker.pool()) NAMEVALUE(n) = nullptr;
  }
  UnregisterRoot(&running);
  EXPECT_GT(reached.assembled, 5000);
  EXPECT_GT(reached.evaluated, 2500);
}

TEST(Assemble, BreakAndNextStringsAreRecognisedByIdentity) {
  EXPECT_EQ(disassemble(ininame[ININbreak]), StringBreak());
  EXPECT_EQ(disassemble(ininame[ININnext]), StringNext());
  EXPECT_EQ(assemble(StringBreak()), ininame[ININbreak]);
  ALGEB other = CreateString("break");
  EXPECT_EQ(assemble(other), other);
}

}  // namespace
