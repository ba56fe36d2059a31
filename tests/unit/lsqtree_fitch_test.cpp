// MinSquareTree beside fitch of the phylip package on the package's example
// matrices, powers 0 and 2, with and without global rearrangements
// (tests/tools/lsqtree_vs_fitch.py).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tool_env.h"

namespace {

TEST(MinSquareTree, FitsAtLeastAsWellAsFitch) {
  if (access("/usr/lib/phylip/bin/fitch", X_OK) != 0) GTEST_SKIP() << "phylip is not installed";
  std::string out;
  int status = testenv::shell("/usr/bin/python3 tests/tools/lsqtree_vs_fitch.py '" PELMAR_BINARY "' 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("0 failed comparisons"), std::string::npos) << out;
}

}  // namespace
