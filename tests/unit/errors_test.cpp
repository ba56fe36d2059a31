// Raising errors, and the fatal roads of the process.
#include <string>

#include "kernel/hashtab.h"
#include "kernel/output.h"
#include "kernel/session.h"
#include "kernel/store.h"
#include "kernel_env.h"

using namespace kernel;
using testenv::error_of;

namespace {

// userror2 stores the object and the message name as the last error, resets ErrorLevel, and
// returns funret to the base of the current frame array.
TEST(Errors, Userror2RecordsObjectAndMessage) {
  ALGEB frame_array = reinterpret_cast<ALGEB>(Environment->stack);
  ErrorLevel = 3;
  EXPECT_EQ(error_of([] { userror2(MakeImm(5), "is not valid"); }), "is not valid");
  ALGEB err = IniValue(ININlasterror);
  ASSERT_TRUE(IDLENGTH(err, EXPSEQ, 3));
  EXPECT_TRUE(Eq(S(err, 1), 5));
  EXPECT_EQ(S(err, 2), naminstall("is not valid"));
  EXPECT_EQ(ErrorLevel, 0);
  EXPECT_EQ(funret, frame_array);
}

TEST(Errors, UserrorSetsTheNameAndEndsCapture) {
  char buffer[16];
  // Capture points at a stack buffer, so the error must clear it; otherwise later output would
  // write into the buffer.
  PrintToString = buffer;
  EXPECT_EQ(error_of([] { userror("something failed"); }), "something failed");
  EXPECT_EQ(IniValue(ININlasterror), naminstall("something failed"));
  EXPECT_EQ(PrintToString, nullptr);
}

// Messages are cut to 499 characters, the same length toNAME accepts.
TEST(Errors, OverlongMessagesAreCutToAName) {
  std::string text(700, 'm');
  EXPECT_EQ(error_of([&] { userror(text.c_str()); }), std::string(499, 'm'));
}

// error_of's unwinding leaves Environment as it was.
TEST(Errors, EnvGuardRestoresTheFrameOnEveryWayOut) {
  Env* before = Environment;
  error_of([] { userror("x"); });
  EXPECT_EQ(Environment, before);
}

TEST(FatalDeathTest, NotimplAborts) {
  EXPECT_DEATH(
      {
        w_unit = stderr;  // the message goes to the output unit
        notimpl("x");
      },
      "Irrecoverable system error in x");
}

TEST(FatalDeathTest, AssertionNamesTheCondition) {
  EXPECT_DEATH(
      {
        w_unit = stderr;
        ASSERT(1 + 1 == 3);
      },
      "assertion failed, 1 \\+ 1 == 3 not true, file .*errors_test.cpp");
}

TEST(FatalDeathTest, TerminateExitsWithStatus1) {
  EXPECT_EXIT(
      {
        optquiet = 1;
        w_unit = stderr;
        terminate("x");
      },
      ::testing::ExitedWithCode(1), "The program terminated incorrectly: x");
}

// Outside error_of there is no handler, so the error becomes an exit with status 1.
TEST(FatalDeathTest, ErrorWithoutHandlerIsSerious) {
  EXPECT_EXIT(
      {
        optquiet = 1;
        userror("no handler here");
      },
      ::testing::ExitedWithCode(1), "Serious error, probable cause: no handler here");
}

}  // namespace
