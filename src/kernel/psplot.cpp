// PostScript plots: the body in data coordinates, the axes, the fitting of
// the page and the header that scales the body onto it.
#include "psplot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "output.h"
#include "printer.h"

namespace kernel {

// Indexes xwidths and ywidths, so it must lie in 0..3; landscape() treats 0 and 2 as landscape,
// and write_output then rotates the page and swaps the bounding box.
long plotdevice = 0;
// The name "terminal" sends the plot to standard output. Any other name is opened with fopen in
// "w" mode, replacing that file.
char plotoutput[256] = "temp.ps";

namespace {

// The drawable width and height in points by layout: the page less 72 points.
const double xwidths[] = {720, 540, 769.8897637795276, 523.2755905511812};
// The landscape entries are the portrait ones swapped. In landscape, write_output rotates by 90
// degrees, so the data x axis runs along the long side.
const double ywidths[] = {540, 720, 523.2755905511812, 769.8897637795276};

bool landscape() { return plotdevice == 0 || plotdevice == 2; }

constexpr size_t kBodyChunk = 1 << 16;   // body text kept before it goes to the file
constexpr size_t kCopyBlock = 1 << 16;   // the body is copied to the output in blocks of this size
constexpr int kMaxTicks = 64;            // more than any step choice gives
// A fitted scale below this counts as no fit: fit_axis then leaves the bounds alone, and scale()
// keeps the unfitted result and warns.
constexpr double kSmallestScale = 4.440892098500626e-16;  // 2^-51

// printf's %.<precision>g in the C locale.
void append_g(std::string& out, double v, int precision) {
  char buf[64];
  // to_chars ignores the locale and writes no terminator, so only buf up to r.ptr is appended. 64
  // bytes hold any double at the precisions used here, 10 and 6.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  out.append(buf, r.ptr);
}

void append_long(std::string& out, long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The extent of the widest of the four extreme circles that lie at one side.
void widen_for(double& bound, double centre, double r, double units_per_point, bool lower) {
  // The radius is in points, so it is turned into data units first. Example: x from 0 to 720 on W
  // = 720 gives 1 unit per point, so a circle at 700 with r = 30 raises the upper bound to 730.
  double edge = lower ? centre - r * units_per_point : centre + r * units_per_point;
  bound = lower ? std::min(bound, edge) : std::max(bound, edge);
}

// One axis's text ends for fitting: position a·s + d in points at scale s.
struct End {
  // a is a data coordinate scaled by s; d is a fixed offset in points, the text's reach from its
  // anchor.
  double a, d;
};

// The span in points of the ends at scale s.
double span_at(const std::vector<End>& ends, double s) {
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (const End& e : ends) {
    double p = e.a * s + e.d;
    lo = std::min(lo, p);
    hi = std::max(hi, p);
  }
  return hi - lo;
}

// The largest step k (scale k/100) at which the ends span at most `room`
// points; 0 when not even the scale 0 fits. The span is convex in the scale
// and fits at 0, so the fitting steps run from 0 to k: the first step that
// does not fit is found by doubling, then k by bisection.
double largest_fitting_step(const std::vector<End>& ends, double room) {
  // Step k stands for the scale k/100, so the search runs over whole hundredths.
  auto fits = [&](double k) { return span_at(ends, k / 100) <= room; };
  if (!fits(0)) return 0;
  double lo = 0, hi = 1;
  while (fits(hi)) {
    lo = hi;
    hi *= 2;
    // Doubling only overflows when every step fits, for example when all ends share one data
    // coordinate.
    if (std::isinf(hi)) return lo;
  }
  for (;;) {
    double mid = std::floor(lo + (hi - lo) / 2);
    // With hi = lo + 1 the floor gives mid = lo and the search ends. Example: if steps up to 37
    // fit, doubling stops at lo 32, hi 64; then 48 fails, 40 fails, 36 fits, 38 fails and 37 fits,
    // so 37 is returned.
    if (mid <= lo || mid >= hi) return lo;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
}

// Bounds and scale of one axis fitted to the text ends: at the chosen scale
// s every end lies within [min·s, max·s].
void fit_axis(std::vector<End> ends, double& lo, double& hi, double room, double& scale) {
  // The data bounds join as ends with no offset, so the fitted span covers the data range as well
  // as the text.
  ends.push_back({lo, 0});
  ends.push_back({hi, 0});
  double s = largest_fitting_step(ends, room) / 100;
  scale = s;
  // A zero or tiny scale leaves lo and hi as they were. The caller tests the scale and discards
  // this result.
  if (s < kSmallestScale) return;
  double pmin = DBL_MAX, pmax = -DBL_MAX;
  for (const End& e : ends) {
    pmin = std::min(pmin, e.a * s + e.d);
    pmax = std::max(pmax, e.a * s + e.d);
  }
  // Dividing the extreme point positions by s gives bounds in data units; their span times s is at
  // most room.
  lo = pmin / s;
  hi = pmax / s;
}

// Closes the output when write_output leaves before its own fclose. Standard output is never
// closed, and write_output clears f before closing the file itself.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f != nullptr && f != stdout) std::fclose(f);
  }
};

// xs and ys, defined just before these in the header, map data coordinates to points. m and l take
// an x y pair, and gl draws a thin line between two pairs. cl takes a gray level below the path,
// and circle and circlec take x y and a radius in points.
const char* const kHeaderProcedures =
    "/xw {stringwidth pop} def % string width\n"
    "/circle % white circle\n"
    "{ /r exch def /y exch def /x exch def\n"
    "  1 setgray\n"
    "  x xs y ys r 0 360 arc fill\n"
    "  0 setgray\n"
    "  x xs r add y ys moveto\n"
    "  x xs y ys r 0 360 arc stroke\n"
    "} def\n"
    "/circlec % color circle\n"
    "{ /r exch def /y exch def /x exch def\n"
    "  gsave 1 1 1 setrgbcolor\n"
    "  x xs y ys r 0 360 arc fill grestore\n"
    "  x xs y ys r 0 360 arc stroke\n"
    "} def\n"
    "/l {exch xs exch ys lineto} def\n"
    "/m {exch xs exch ys moveto} def\n"
    "/gl {0.1 setlinewidth m l stroke 0.25 setlinewidth} def\n"
    "/cl {closepath gsave setgray fill grestore stroke} def\n"
    "/clc {closepath fill stroke} def\n"
    "/ss {show stroke} def\n"
    "/Helvetica findfont 10 scalefont setfont\n";

}  // namespace

std::string PostScriptString(std::string_view s) {
  std::string out = "(";
  for (unsigned char c : s) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      // Three octal digits cover every byte, since c >> 6 is at most 3. Example: a newline, byte
      // 10, becomes \012, and "a(b" becomes (a\(b).
      char oct[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                     static_cast<char>('0' + (c & 7)), '\0'};
      out += oct;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += ')';
  return out;
}

FILE* OpenPlotBody() {
  const char* dir = std::getenv("TMPDIR");
  // mkostemp replaces the trailing XXXXXX in the buffer, so name then holds the real path.
  std::string name = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/pelmar_plotXXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Unlinked at once: the open descriptor keeps the file alive and it vanishes when closed.
  unlink(name.c_str());
  FILE* f = fdopen(fd, "w+");
  // Closes the descriptor when fdopen fails, so nothing is left open behind the nullptr.
  if (f == nullptr) close(fd);
  return f;
}

// The bounds start inverted so the first point sets both ends. finish() treats min > max as an
// axis that no point touched.
PostScriptPlot::PostScriptPlot(FILE* body)
    : body_(body), minx_(DBL_MAX), maxx_(-DBL_MAX), miny_(DBL_MAX), maxy_(-DBL_MAX) {}

PostScriptPlot::~PostScriptPlot() {
  if (body_ != nullptr) std::fclose(body_);
}

void PostScriptPlot::point(double x, double y) {
  minx_ = std::min(minx_, x);
  maxx_ = std::max(maxx_, x);
  miny_ = std::min(miny_, y);
  maxy_ = std::max(maxy_, y);
}

void PostScriptPlot::widen_x(double x) {
  minx_ = std::min(minx_, x);
  maxx_ = std::max(maxx_, x);
}

void PostScriptPlot::put_coordinate(double v) {
  // Magnitudes below 1e-10 are written as 0, so rounding residue such as 1e-17 does not appear in
  // the output.
  if (std::fabs(v) < 1e-10) body_text_ += '0';
  else append_g(body_text_, v, 10);
}

void PostScriptPlot::put_number(double v) { append_g(body_text_, v, 10); }

void PostScriptPlot::put_g(double v) { append_g(body_text_, v, 6); }

void PostScriptPlot::put_string(std::string_view s) { body_text_ += PostScriptString(s); }

void PostScriptPlot::flush_body_text() {
  // A short write is not checked here; the fflush and ferror test in close_body reports it.
  std::fwrite(body_text_.data(), 1, body_text_.size(), body_);
  body_text_.clear();
}

void PostScriptPlot::curve_vertex(double x, double y, bool integral_x) {
  point(x, y);
  curve_points_++;
  auto put_point = [&] {
    if (integral_x) append_long(body_text_, static_cast<long>(x));
    else put_coordinate(x);
    put(" ");
    put_coordinate(y);
  };
  put_point();
  // The first vertex moves, later ones draw.
  put(curve_points_ == 1 ? " m\n" : " l\n");
  // Every 16 vertices the path is stroked and restarted at the same point, so the curve stays
  // continuous while each path stays short. Vertex 16 ends with "l stroke x y m", and vertex 17
  // continues with "l".
  if (curve_points_ % 16 == 0) {
    put("stroke ");
    put_point();
    put(" m\n");
  }
  if (body_text_.size() >= kBodyChunk) flush_body_text();
}

void PostScriptPlot::curve_point(double x, double y) { curve_vertex(x, y, false); }

void PostScriptPlot::curve_point(long index, double y) { curve_vertex(static_cast<double>(index), y, true); }

void PostScriptPlot::end_curve() {
  put("stroke\n");
  // Resetting the count makes the next curve begin with a move.
  curve_points_ = 0;
}

void PostScriptPlot::open_style(const ItemStyle& style) {
  // A plain item gets no gsave and draws with the current colour and line width.
  if (!style.colour) return;
  put("gsave ");
  put_g(style.red);
  put(" ");
  put_g(style.green);
  put(" ");
  put_g(style.blue);
  put(" setrgbcolor ");
  put_g(style.width);
  put(" setlinewidth ");
}

void PostScriptPlot::close_style(const ItemStyle& style) {
  // Pairs with open_style's gsave, restoring the colour and line width for later items.
  if (style.colour) put("grestore\n");
  if (body_text_.size() >= kBodyChunk) flush_body_text();
}

void PostScriptPlot::line(double x1, double y1, double x2, double y2, const ItemStyle& style) {
  open_style(style);
  point(x1, y1);
  point(x2, y2);
  put_coordinate(x1);
  put(" ");
  put_coordinate(y1);
  put(" m\n");
  put_coordinate(x2);
  put(" ");
  put_coordinate(y2);
  put(" l stroke\n");
  close_style(style);
}

void PostScriptPlot::polygon(const std::vector<double>& xy, const ItemStyle& style) {
  open_style(style);
  // Corners are taken in pairs; an odd trailing value is ignored.
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    point(xy[i], xy[i + 1]);
    if (i == 0) put("newpath ");
    put_coordinate(xy[i]);
    put(" ");
    put_coordinate(xy[i + 1]);
    put(i == 0 ? " m\n" : " l\n");
  }
  // A colour polygon is filled and stroked in its own rgb. A plain one is filled with the gray
  // level style.fill inside cl's gsave, then outlined in the current colour.
  if (style.colour) {
    put("clc\n");
  } else {
    put_g(style.fill);
    put(" cl\n");
  }
  close_style(style);
}

void PostScriptPlot::remember_circle(double x, double y, double r) {
  // A side's circle is replaced when none is kept yet or the new centre lies strictly beyond it;
  // on a tie the earlier circle stays.
  auto keep = [r](ExtremeCircle& c, double centre, bool beyond) {
    if (!c.set || beyond) c = ExtremeCircle{centre, r, true};
  };
  keep(left_, x, x < left_.centre);
  keep(right_, x, x > right_.centre);
  keep(low_, y, y < low_.centre);
  keep(high_, y, y > high_.centre);
}

void PostScriptPlot::circle(double x, double y, double r, const ItemStyle& style) {
  open_style(style);
  point(x, y);
  // The radius is in points, so it cannot widen the data bounds until the scale is known; scale()
  // uses the kept circles.
  remember_circle(x, y, r);
  put_coordinate(x);
  put(" ");
  put_coordinate(y);
  put(" ");
  put_number(r);
  put(style.colour ? " circlec\n" : " circle\n");
  close_style(style);
}

void PostScriptPlot::text(TextAnchor anchor, double x, double y, std::string_view text, const ItemStyle& style) {
  open_style(style);
  point(x, y);
  put("/Helvetica findfont ");
  put_number(style.points);
  put(" scalefont setfont\n");
  put_coordinate(x);
  put(" ");
  put_coordinate(y);
  put(" m\n");
  bool rotated = style.angle != 0;
  if (rotated) {
    // A colour style has already saved the state in open_style, so its grestore also undoes the
    // rotation.
    if (!style.colour) put("gsave ");
    put_number(style.angle);
    put(" rotate\n");
  }
  if (anchor != TextAnchor::Left) {
    put_string(text);
    // The string is shown only after moving left by its full width for a right anchor, or by half
    // its width for a centred one.
    put(" xw -1 mul");
    if (anchor == TextAnchor::Centre) put(" 2 div");
    put(" 0 rmoveto\n");
  }
  put_string(text);
  put(" ss\n");
  if (rotated && !style.colour) put("grestore\n");
  close_style(style);

  // An estimate of 0.6 of the point size per character: 5 characters at 10 points reach 30 points.
  double extent = style.points * 0.6 * static_cast<double>(text.size());
  double radians = style.angle * M_PI / 180;
  double cx = std::cos(radians), cy = std::sin(radians);
  // The reach is turned into points along the text's direction. At 90 degrees, a left-anchored
  // 30-point text gives dx about 0 and dy 30.
  auto end_at = [&](double along) { text_ends_.push_back({x, y, along * cx, along * cy}); };
  switch (anchor) {
    case TextAnchor::Left: end_at(extent); break;
    case TextAnchor::Right: end_at(-extent); break;
    case TextAnchor::Centre:
      end_at(extent / 2);
      end_at(-extent / 2);
      break;
  }
}

void PostScriptPlot::draw_axis(bool y_axis, double from, double to, double& low, double& high, bool grid) {
  // d is 5% of the cross range. low and high are the plot's own bounds, so the widening below
  // changes the page extent.
  double d = 0.05 * (high - low);
  double pos;
  // Data well above zero puts the axis at its low edge; otherwise the axis is at 0. Example: cross
  // range 2..12 gives d = 0.5 and the axis at 2; range 0..10 places it at 0 and lowers low to
  // -0.5.
  if (low - d > 0) {
    pos = low;
  } else {
    pos = 0;
    if (low > -d) low = -d;
  }
  // All-negative data moves the axis to the top edge. Example: range -10..-2 gives d = 0.4; 0 lies
  // above -1.6, so the axis goes to -2.
  if (pos > high + d) pos = high;
  else if (high < pos + d) high = pos + d;

  std::vector<double> ticks;
  if (to > from) {
    double range = to - from;
    double w = std::pow(10.0, std::floor(std::log10(range)));
    double r = range / w;
    // Steps come out as 1, 2 or 5 times a power of ten. Range 7 gives a step of 1, range 2 gives
    // 0.2, range 35 gives 5, and range 1.2 gives 0.1.
    if (r <= 1.5) w /= 10;
    else if (r <= 2.5) w /= 5;
    else if (r <= 5) w /= 2;
    double first = w * std::floor(from / w);
    // The first tick is the multiple of w at or below from, raised one step unless it lies within
    // 4% of the range below from. Example: from 0.3 with range 7 moves it from 0 to 1.
    if (first < from - 0.04 * range) first += w;
    for (int i = 0; i < kMaxTicks; i++) {
      double t = first + i * w;
      // The w/1024 tolerance keeps a last tick that rounding put just past to. The negated test
      // also stops on NaN.
      if (!(t <= to + w / 1024)) break;
      // A tick near zero is snapped to exactly 0, so its label reads 0.
      if (std::fabs(t) < w / 2) t = 0;
      ticks.push_back(t);
    }
  }
  // Points of this axis, given along it and across it.
  auto coordinates = [&](double along, double across) {
    if (y_axis) {
      point(across, along);
      put_coordinate(across);
      put(" ");
      put_coordinate(along);
    } else {
      point(along, across);
      put_coordinate(along);
      put(" ");
      put_coordinate(across);
    }
  };
  for (double t : ticks) {
    if (grid) {
      coordinates(t, low);
      put(" ");
      coordinates(t, high);
      put(" gl\n");
    }
    coordinates(t, pos);
    put(" m\n");
    // Tick marks are offset in points after xs and ys. The y labels are right-aligned 1 point left
    // of the axis and 5 points below their tick; x labels are centred 11 points below it.
    if (y_axis) {
      put_coordinate(pos);
      put(" xs 5 add ");
      put_coordinate(t);
      put(" ys lineto stroke\n");
      put_coordinate(pos);
      put(" xs (");
      put_number(t);
      put(") xw sub 1 sub ");
      put_coordinate(t);
      put(" ys 5 sub moveto\n");
    } else {
      put_coordinate(t);
      put(" xs ");
      put_coordinate(pos);
      put(" ys 5 add lineto stroke\n");
      put_coordinate(t);
      put(" xs (");
      put_number(t);
      put(") xw 2 div sub ");
      put_coordinate(pos);
      put(" ys 10 sub 1 sub moveto\n");
    }
    // The label is shown here after its first copy was only measured with xw. Numbers contain no
    // parentheses, so they need no escaping.
    put("(");
    put_number(t);
    put(") ss\n");
  }
  // The axis line runs from the lower of from and the first tick to the higher of to and the last
  // tick.
  double lo = ticks.empty() ? from : std::min(from, ticks.front());
  double hi = ticks.empty() ? to : std::max(to, ticks.back());
  coordinates(lo, pos);
  put(" m\n");
  coordinates(hi, pos);
  put(" l stroke\n");
}

void PostScriptPlot::draw_axes(const PlotOptions& options) {
  // Resets the width and font, because earlier text items may have changed the font outside any
  // gsave.
  put("0.25 setlinewidth\n/Helvetica findfont 10 scalefont setfont\n");
  // The x axis call can widen miny_ and maxy_, and the y axis then uses those widened values as
  // its range, so the order matters.
  draw_axis(false, minx_, maxx_, miny_, maxy_, options.grid);
  draw_axis(true, miny_, maxy_, minx_, maxx_, options.grid);
}

PostScriptPlot::Scaling PostScriptPlot::scale(const PlotOptions& options) const {
  double W = xwidths[plotdevice], H = ywidths[plotdevice];
  Scaling s{minx_, maxx_, miny_, maxy_, 0, 0, 0, 0};
  // A single value is widened by 1 each way, for example x = 5 to 4..6, so that the spans are
  // never zero.
  if (s.minx == s.maxx) {
    s.minx -= 1;
    s.maxx += 1;
  }
  if (s.miny == s.maxy) {
    s.miny -= 1;
    s.maxy += 1;
  }
  // Data units per point at the unfitted full-page scale; it turns the circles' radii into data
  // units.
  double ux = (s.maxx - s.minx) / W, uy = (s.maxy - s.miny) / H;
  // remember_circle sets all four sides together, so testing left_ covers them all.
  if (left_.set) {
    widen_for(s.minx, left_.centre, left_.r, ux, true);
    widen_for(s.maxx, right_.centre, right_.r, ux, false);
    widen_for(s.miny, low_.centre, low_.r, uy, true);
    widen_for(s.maxy, high_.centre, high_.r, uy, false);
  }
  s.minx -= options.leftmargin;
  s.miny -= options.botmargin;
  s.maxx += options.rightmargin;
  s.maxy += options.topmargin;

  s.scalex = 0.96 * W / (s.maxx - s.minx);
  s.scaley = H / (s.maxy - s.miny);
  if (!text_ends_.empty()) {
    std::vector<End> xs, ys;
    for (const TextEnd& e : text_ends_) {
      xs.push_back({e.x, e.dx});
      ys.push_back({e.y, e.dy});
    }
    Scaling fitted = s;
    // The text fit uses the full W, where the unfitted x scale uses 96% of it.
    fit_axis(xs, fitted.minx, fitted.maxx, W, fitted.scalex);
    fit_axis(ys, fitted.miny, fitted.maxy, H, fitted.scaley);
    if (fitted.scalex < kSmallestScale || fitted.scaley < kSmallestScale) {
      prpart("Warning: cannot fit image to page, text too long or font too large");
      mendline();
    } else {
      s = fitted;
    }
  }
  // Equal scales: the axis that had more room keeps its lower bound and
  // simply uses less of the page.
  if (options.proportional) s.scalex = s.scaley = std::min(s.scalex, s.scaley);

  // The page box is the scaled span rounded, plus 72 points for the 36-point margins that
  // write_output translates by. Example: 10 units at 72 points per unit gives 792.
  double w = std::rint((s.maxx - s.minx) * s.scalex) + 72;
  double h = std::rint((s.maxy - s.miny) * s.scaley) + 72;
  // Infinite or NaN bounds, and boxes of 1e9 points or more, are refused before the box is
  // converted to long.
  bool finite = std::isfinite(s.minx) && std::isfinite(s.miny) && std::isfinite(s.scalex) &&
                std::isfinite(s.scaley) && std::fabs(w) < 1e9 && std::fabs(h) < 1e9;
  if (!finite) userror("the plot's range cannot be scaled to the page");
  s.width = static_cast<long>(w);
  s.height = static_cast<long>(h);
  return s;
}

void PostScriptPlot::close_body() {
  // showpage and grestore close the gsave that the header opens.
  put("showpage\ngrestore\n% END of Pelmar DrawPlot\n");
  flush_body_text();
  if (std::fflush(body_) != 0 || std::ferror(body_)) userror("cannot close temp file for plotting");
}

void PostScriptPlot::write_output(const Scaling& s) {
  bool terminal = std::strcmp(plotoutput, "terminal") == 0;
  FILE* out = terminal ? stdout : std::fopen(plotoutput, "w");
  if (out == nullptr) userror("cannot open file for PostScript output");
  FileCloser closer{out};

  std::string header = "%!\n%%Creator:Pelmar: Sequence Searching Facility\n%%BoundingBox:0 0 ";
  bool portrait = !landscape();
  // The landscape box is swapped because the content is rotated onto the page.
  append_long(header, portrait ? s.width : s.height);
  header += ' ';
  append_long(header, portrait ? s.height : s.width);
  // xs subtracts the lower bound and multiplies by the scale. Example: minx 2 and scalex 10 map x
  // = 5 to 30 points.
  header += "\ngsave\n0.5 setlinewidth\n/xs {";
  append_g(header, s.minx, 10);
  header += " sub ";
  append_g(header, s.scalex, 10);
  header += " mul} def % x scaling\n/ys {";
  append_g(header, s.miny, 10);
  header += " sub ";
  append_g(header, s.scaley, 10);
  header += " mul} def % y scaling\n";
  header += kHeaderProcedures;
  if (portrait) {
    header += "36 36 translate\n";
  } else {
    // Landscape rotates by 90 degrees about (height - 36, 36), so the data y axis runs leftward to
    // the 36-point margin.
    append_long(header, s.height - 36);
    header += " 36 translate\n90 rotate\n";
  }
  // A plot to the terminal is standard output, whose refusal ends pelmar
  // (except on a terminal, where the plot's own error stands).
  auto refused = [&] {
    if (terminal) {
      StandardOutputRefused(errno);
      clearerr(out);
    }
    userror("cannot write PostScript output");
  };
  auto write_all = [&](const char* p, size_t n) {
    if (std::fwrite(p, 1, n, out) != n) refused();
  };
  write_all(header.data(), header.size());

  // The body was written from its start; rewinding lets it be copied behind the header.
  std::rewind(body_);
  std::vector<char> block(kCopyBlock);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), body_)) > 0) write_all(block.data(), n);
  if (std::ferror(body_)) userror("cannot close temp file for plotting");

  if (terminal) {
    if (std::fflush(out) != 0) refused();
    return;
  }
  // Clearing f stops FileCloser from closing the file a second time, and lets this close report
  // its failure.
  closer.f = nullptr;
  if (std::fclose(out) != 0) userror("cannot close file for PostScript output");
}

void PostScriptPlot::finish(const PlotOptions& options) {
  // An axis no point has widened is taken as 0 (and widened like any
  // single value).
  if (minx_ > maxx_) minx_ = maxx_ = 0;
  if (miny_ > maxy_) miny_ = maxy_ = 0;
  // Axes are written before close_body so they land in the body, and before scale() so the bounds
  // they widen count.
  if (options.axis || options.grid) draw_axes(options);
  close_body();
  write_output(scale(options));
}

}  // namespace kernel
