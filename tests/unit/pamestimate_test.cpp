// EstimatePam on simulated protein pairs against SciPy's matrix exponential
// and bounded maximiser (tests/tools/pam_vs_scipy.py).
#include <gtest/gtest.h>

#include <string>

#include "tool_env.h"

namespace {

TEST(EstimatePam, AgreesWithScipyOnSimulatedPairs) {
  std::string out;
  if (testenv::shell("/usr/bin/python3 -c 'import scipy' 2>/dev/null", &out) != 0)
    GTEST_SKIP() << "python3-scipy is not installed";
  int status = testenv::shell("/usr/bin/python3 tests/tools/pam_vs_scipy.py '" PELMAR_BINARY "' 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("3 pairs, 0 failed checks"), std::string::npos) << out;
}

}  // namespace
