// PostScript plots: text escapes, fitting texts to the page, a failing body
// file, and the body file's safety in the whole program.
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "kernel/psplot.h"
#include "kernel_env.h"
#include "program_env.h"

namespace {

using namespace kernel;
using testenv::error_of;

TEST(PostScriptString, EscapesWhatWouldEndOrBreakTheString) {
  struct Case {
    std::string text, literal;
  } cases[] = {
      {"plain text", "(plain text)"},
      {"a(b)c", "(a\\(b\\)c)"},
      {"back\\slash", "(back\\\\slash)"},
      {"a\\)b", "(a\\\\\\)b)"},
      {std::string("nul\0x", 5), "(nul\\000x)"},
      {"tab\tnewline\n", "(tab\\011newline\\012)"},
      {"\xc3\xa9", "(\\303\\251)"},
      {"~\x7f", "(~\\177)"},
  };
  for (const Case& c : cases) EXPECT_EQ(PostScriptString(c.text), c.literal) << c.literal;
}

// The largest scale k/100 at which the text ends and the data corners span
// at most `room` points, found by trying every step in turn.
double scale_by_steps(const std::vector<std::pair<double, double>>& ends, double lo, double hi, double room) {
  auto fits = [&](double s) {
    double a = std::min(lo * s, hi * s), b = std::max(lo * s, hi * s);
    for (auto [anchor, offset] : ends) {
      a = std::min(a, anchor * s + offset);
      b = std::max(b, anchor * s + offset);
    }
    return b - a <= room;
  };
  long k = 0;
  while (fits((k + 1) / 100.0)) k++;
  return k / 100.0;
}

TEST(PostScriptPlot, TextsFitAtTheLargestStepThatFits) {
  plotdevice = 1;  // portrait letter: 540 by 720 points
  struct Case {
    double x1, x2;  // two left-anchored texts of 5 characters, 10 points (30 points long)
  } cases[] = {{0, 1}, {-3, 2.5}, {0, 17}, {100, 101.5}};
  for (const Case& c : cases) {
    FILE* body = std::tmpfile();
    ASSERT_NE(body, nullptr);
    PostScriptPlot plot(body);
    ItemStyle style;
    plot.text(TextAnchor::Left, c.x1, 0, "abcde", style);
    plot.text(TextAnchor::Left, c.x2, 1, "abcde", style);
    PostScriptPlot::Scaling s = plot.scale(PlotOptions{});
    double lo = std::min(c.x1, c.x2), hi = std::max(c.x1, c.x2);
    EXPECT_DOUBLE_EQ(s.scalex, scale_by_steps({{c.x1, 30}, {c.x2, 30}}, lo, hi, 540)) << c.x1 << " " << c.x2;
    EXPECT_LE(s.width, 540 + 72);
  }
  plotdevice = 0;
}

TEST(PostScriptPlot, ABodyThatCannotBeWrittenIsReported) {
  FILE* full = std::fopen("/dev/full", "w+");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(error_of([&] {
              PostScriptPlot plot(full);
              for (long i = 0; i < 10; i++) plot.curve_point(i, 1.0 * i);
              plot.end_curve();
              plot.finish(PlotOptions{});
            }),
            "cannot close temp file for plotting");
}

// ---- the body file in the whole program ------------------------------------------------

using testenv::lib;
using testenv::Pelmar;
using testenv::ProgramSetup;
using testenv::TempDir;

TEST(PlotBodyFile, APlantedLinkIsNeverFollowedAndNothingIsLeft) {
  TempDir tmp, work;
  work.write("target", "untouched\n");
  Pelmar p({"-q", "-B", "-l", lib()}, ProgramSetup{false, work.path(), {"TMPDIR=" + tmp.path()}});
  std::string link = tmp.file("ps" + std::to_string(p.pid()) + ".body");
  ASSERT_EQ(symlink(work.file("target").c_str(), link.c_str()), 0);
  p.send("DrawPlot([1, 4, 9]);\n");
  // A plot that fails midway, after part of its body was written.
  p.send("DrawPlot([LINE(0, 0, 1, 1), CIRCLE(1, 1, 2), LINE(0, 0, x, 1)]);\n");
  p.send("lprint(finished);\n");
  ASSERT_TRUE(p.wait_for("finished\n")) << p.output();
  EXPECT_EQ(tmp.entries(), std::set<std::string>{"ps" + std::to_string(p.pid()) + ".body"});
  std::ifstream target(work.file("target"));
  std::string content((std::istreambuf_iterator<char>(target)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "untouched\n");
  struct stat st;
  EXPECT_EQ(stat(work.file("temp.ps").c_str(), &st), 0);
  p.close_input();
  EXPECT_EQ(p.finish(), 0);
  EXPECT_NE(p.output().find("Invalid coordinates in LINE"), std::string::npos) << p.output();
}

}  // namespace
