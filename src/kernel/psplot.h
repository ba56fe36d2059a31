// PostScript plots: one page of curves and drawing items (lines, polygons,
// circles, texts), optionally with axes and a grid, scaled to fit the page
// of the chosen layout.
//
// The scale is known only once everything has been seen, so the drawing
// commands are first written in data coordinates into a body file; finishing
// the plot writes the header, which defines the scaling procedures, to the
// output and copies the body behind it. The body file is an unnamed
// temporary file: nothing in any folder ever refers to it, so it goes away
// on every way out, errors and crashes included.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

// The page layout (0 landscape letter, 1 portrait letter, 2 landscape A4,
// 3 portrait A4) and the output file ("terminal": standard output); both
// are set through `set`.
extern long plotdevice;
extern char plotoutput[256];

// The options given after a plot's data.
struct PlotOptions {
  bool proportional = false;  // equal scales on both axes
  bool axis = false;          // draw the axes
  bool grid = false;          // draw the axes and grid lines
  double topmargin = 0, botmargin = 0, leftmargin = 0, rightmargin = 0;  // in data units
};

// How one drawing item is drawn.
struct ItemStyle {
  bool colour = false;  // colour form: drawn in rgb with its own line width
  double red = 0, green = 0, blue = 0;
  double width = 0.5;   // line width (colour form)
  double fill = 0;      // gray level of a polygon's filling
  double angle = 0;     // rotation of a text, degrees
  double points = 10;   // font size of a text
};

enum class TextAnchor { Left, Centre, Right };

// A plot being written. Every routine raises a language error on failure;
// the body file goes with the object.
class PostScriptPlot {
 public:
  // Writes the body into `body` (read and written, positioned at its start),
  // which the plot owns from then on.
  explicit PostScriptPlot(FILE* body);
  ~PostScriptPlot();
  PostScriptPlot(const PostScriptPlot&) = delete;
  PostScriptPlot& operator=(const PostScriptPlot&) = delete;

  // A curve through points given in order; an array's x is its integer index.
  void curve_point(double x, double y);
  void curve_point(long index, double y);
  void end_curve();
  // Widens the x bounds (the range of a function plot, the indices of an array).
  void widen_x(double x);

  void line(double x1, double y1, double x2, double y2, const ItemStyle& style);
  // xy holds the corners as x1, y1, x2, y2, ...
  void polygon(const std::vector<double>& xy, const ItemStyle& style);
  // r: the radius in points.
  void circle(double x, double y, double r, const ItemStyle& style);
  void text(TextAnchor anchor, double x, double y, std::string_view text, const ItemStyle& style);

  // Draws the axes when asked, closes the body, fits the page and writes the
  // whole plot to `plotoutput`.
  void finish(const PlotOptions& options);

  // The scaling finish() chose: the lower bounds and the scales in points
  // per data unit, and the page box (width and height before any rotation).
  struct Scaling {
    double minx, maxx, miny, maxy, scalex, scaley;
    long width, height;
  };
  Scaling scale(const PlotOptions& options) const;

 private:
  struct TextEnd {
    double x, y;    // the anchor, data units
    double dx, dy;  // the far end's offset, points
  };
  struct ExtremeCircle {
    double centre = 0, r = 0;
    bool set = false;
  };

  void point(double x, double y);
  void curve_vertex(double x, double y, bool integral_x);
  void put(std::string_view s) { body_text_.append(s); }
  void put_coordinate(double v);
  void put_number(double v);
  void put_g(double v);
  void put_string(std::string_view s);
  void flush_body_text();
  void open_style(const ItemStyle& style);
  void close_style(const ItemStyle& style);
  void draw_axes(const PlotOptions& options);
  void draw_axis(bool y_axis, double from, double to, double& low, double& high, bool grid);
  void remember_circle(double x, double y, double r);
  void close_body();
  void write_output(const Scaling& s);

  FILE* body_;
  std::string body_text_;  // body text not yet written to the file
  long curve_points_ = 0;
  double minx_, maxx_, miny_, maxy_;
  std::vector<TextEnd> text_ends_;
  ExtremeCircle left_, right_, low_, high_;
};

// Opens an unnamed body file in $TMPDIR (else the system's temporary
// folder); nullptr when none can be made.
FILE* OpenPlotBody();

// The PostScript string literal of s: "(" and ")" and "\" escaped, bytes
// outside 32..126 as three octal digits.
std::string PostScriptString(std::string_view s);

}  // namespace kernel
