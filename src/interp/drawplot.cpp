// DrawPlot (built-in 59): reads the plot's data, items and options from the
// language's values and draws them through the kernel's PostScript plot.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interp/builtin_cases.h"
#include "interp/procs.h"
#include "kernel/errors.h"
#include "kernel/printer.h"
#include "kernel/psplot.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

namespace {

// x takes the values a + k(b - a)/200 for k = 0..200; a range of 0..1 gives 0, 0.005, ..., 1.
constexpr long kFunctionSteps = 200;  // a function plot evaluates 201 points

[[noreturn]] void invalid_arguments() { userror("invalid arguments for DrawPlot"); }

// The characters of a NAME or TEXT.
std::string_view chars_of(ALGEB x) {
  // A NAME is viewed up to its NUL; a TEXT uses its stored length and need not be terminated.
  if (is_kind(x, NAME)) return NAMECHARS(x);
  return std::string_view(TEXTCHARS(x), static_cast<size_t>(TEXTLEN(x)));
}

// The match is exact, unlike matches_keyword in the dispatch, which also accepts a TEXT prefix.
bool is_word(ALGEB x, const char* word) {
  return (is_kind(x, NAME) || is_kind(x, TEXT)) && chars_of(x) == word;
}

// Elements of a LIST as an EXPSEQ's slots 1..n.
long list_length(ALGEB list) { return LENGTH(S(list, 1)) - 1; }
// A LIST keeps its elements in an EXPSEQ in slot 1; i is not bounds-checked, and callers stay
// within 1..list_length.
ALGEB list_element(ALGEB list, long i) { return S(S(list, 1), i); }

// ---- the plot's options ---------------------------------------------------------

// Takes x as a trailing option of DrawPlot; false when it is none.
bool take_option(ALGEB x, PlotOptions& options) {
  // Each recognised option returns true through the assignment. An equation whose right side is
  // not numeric, or whose name is not one of the four margins, returns false, and that stops
  // psplot's scan for options.
  if (is_word(x, "proportional")) return options.proportional = true;
  if (is_word(x, "axis")) return options.axis = true;
  if (is_word(x, "grid")) return options.grid = true;
  if (!is_kind(x, EQUATION) || !numeric(S(x, 2))) return false;
  ALGEB name = S(x, 1);
  double v = DBL(S(x, 2));
  if (is_word(name, "topmargin")) options.topmargin = v;
  else if (is_word(name, "botmargin")) options.botmargin = v;
  else if (is_word(name, "leftmargin")) options.leftmargin = v;
  else if (is_word(name, "rightmargin")) options.rightmargin = v;
  else return false;
  return true;
}

// ---- curves -----------------------------------------------------------------------

bool is_numeric_array(ALGEB x) {
  // An empty LIST passes, so plot_element treats it as a numeric array and draws an empty curve.
  if (is_kind(x, LISTNUM)) return true;
  if (!is_kind(x, LIST)) return false;
  for (long i = 1, n = list_length(x); i <= n; i++)
    if (!numeric(list_element(x, i))) return false;
  return true;
}

bool is_pair(ALGEB x) {
  if (is_kind(x, LISTNUM)) return LISTNUMLEN(x) == 2;
  return is_kind(x, LIST) && list_length(x) == 2 && numeric(list_element(x, 1)) && numeric(list_element(x, 2));
}

bool is_pair_array(ALGEB x) {
  if (!is_kind(x, LIST)) return false;
  for (long i = 1, n = list_length(x); i <= n; i++)
    if (!is_pair(list_element(x, i))) return false;
  return true;
}

// i counts from 1; LISTNUMdata is indexed from 0, hence i - 1.
double pair_part(ALGEB pair, long i) {
  return is_kind(pair, LISTNUM) ? LISTNUMdata(pair)[i - 1] : DBL(list_element(pair, i));
}

void plot_numeric_array(PostScriptPlot& plot, ALGEB a) {
  bool packed = is_kind(a, LISTNUM);
  long n = packed ? LISTNUMLEN(a) : list_length(a);
  // Values are plotted against their index. [3,5,4] gives the points (0,3), (1,5) and (2,4) and
  // widens x to 0..2; an empty array widens x only to 0.
  plot.widen_x(0);
  if (n > 0) plot.widen_x(static_cast<double>(n - 1));
  for (long i = 0; i < n; i++) {
    PollInterrupt();
    plot.curve_point(i, packed ? LISTNUMdata(a)[i] : DBL(list_element(a, i + 1)));
  }
  plot.end_curve();
}

void plot_pair_array(PostScriptPlot& plot, ALGEB a) {
  for (long i = 1, n = list_length(a); i <= n; i++) {
    PollInterrupt();
    ALGEB pair = list_element(a, i);
    plot.curve_point(pair_part(pair, 1), pair_part(pair, 2));
  }
  plot.end_curve();
}

void plot_function(PostScriptPlot& plot, ALGEB f, ALGEB proc, ALGEB range) {
  // The range must be a RANGE with numeric ends; the ends are not reordered.
  if (!is_kind(range, RANGE) || !numeric(S(range, 1)) || !numeric(S(range, 2))) invalid_arguments();
  double a = DBL(S(range, 1)), b = DBL(S(range, 2));
  plot.widen_x(a);
  plot.widen_x(b);
  for (long k = 0; k <= kFunctionSteps; k++) {
    PollInterrupt();
    double x = a + static_cast<double>(k) * (b - a) / kFunctionSteps;
    // Each point calls the procedure with a one-element sequence holding x.
    ALGEB y = evalfunc(proc, New2(EXPSEQ, NewNumber(x)), f);
    plot.curve_point(x, DBL(y));
  }
  plot.end_curve();
}

// ---- drawing items ----------------------------------------------------------------

double option_number(ALGEB v, const char* message) {
  if (!numeric(v)) userror(message);
  return DBL(v);
}

void read_colour(ALGEB v, ItemStyle& style) {
  double* rgb[] = {&style.red, &style.green, &style.blue};
  // A packed vector of three is taken as it is; each element of a three-element LIST must be
  // numeric; any other value is an error. The colour flag is set only after the three parts are
  // read.
  if (is_kind(v, LISTNUM) && LISTNUMLEN(v) == 3) {
    for (int i = 0; i < 3; i++) *rgb[i] = LISTNUMdata(v)[i];
  } else if (is_kind(v, LIST) && list_length(v) == 3) {
    for (int i = 0; i < 3; i++) *rgb[i] = option_number(list_element(v, i + 1), "Invalid rgb value");
  } else {
    userror("Invalid color");
  }
  style.colour = true;
}

// The options among an item's arguments from..n (other values are ignored).
ItemStyle read_item_options(ALGEB item, long from) {
  ItemStyle style;
  // from is a slot index: argument k sits in slot k + 1. Values that are not equations are
  // skipped; an option name that is neither NAME nor TEXT, or an unknown name, raises an error. A
  // width option also sets the colour flag.
  for (long i = from; i < LENGTH(item); i++) {
    ALGEB eq = S(item, i);
    if (!is_kind(eq, EQUATION)) continue;
    ALGEB name = S(eq, 1), v = S(eq, 2);
    if (!is_kind(name, NAME) && !is_kind(name, TEXT)) userror("Invalid option name");
    if (is_word(name, "angle")) {
      style.angle = option_number(v, "Invalid angle");
    } else if (is_word(name, "points")) {
      style.points = option_number(v, "Invalid points");
    } else if (is_word(name, "fill")) {
      style.fill = option_number(v, "Invalid fill");
    } else if (is_word(name, "width")) {
      style.width = option_number(v, "Invalid width");
      style.colour = true;
    } else if (is_word(name, "color")) {
      read_colour(v, style);
    } else {
      userror("Invalid option");
    }
  }
  return style;
}

// Argument i of an item (a FUNCTION: slot 1 the head, arguments from slot 2),
// or 0 when it has fewer.
ALGEB item_arg(ALGEB item, long i) { return i + 1 < LENGTH(item) ? S(item, i + 1) : nullptr; }

// LINE(x1,y1,x2,y2) has LENGTH 6 (header, head and four arguments), so item_arg gives arguments
// 1..4 and null from argument 5 on.
bool numeric_arg(ALGEB item, long i) {
  ALGEB a = item_arg(item, i);
  return a != nullptr && numeric(a);
}

void draw_polygon(PostScriptPlot& plot, ALGEB item, double x, double y) {
  std::vector<double> xy = {x, y};
  long i = 3;
  // The vertex pairs run from argument 3 until an equation or the end. In
  // POLYGON(0,0,1,0,1,1,color=[1,0,0]) they are (1,0) and (1,1), the loop stops at i = 7, and slot
  // 8 is argument 7, the first option.
  for (; item_arg(item, i) != nullptr && !is_kind(item_arg(item, i), EQUATION); i += 2) {
    if (!numeric_arg(item, i) || !numeric_arg(item, i + 1)) userror("Invalid coordinates in POLYGON");
    xy.push_back(DBL(item_arg(item, i)));
    xy.push_back(DBL(item_arg(item, i + 1)));
  }
  plot.polygon(xy, read_item_options(item, i + 1));
}

void draw_text(PostScriptPlot& plot, ALGEB item, TextAnchor anchor, double x, double y) {
  ALGEB t = item_arg(item, 3);
  if (t == nullptr) userror("Missing text in xTEXT");
  std::string text;
  if (is_kind(t, NAME) || is_kind(t, TEXT)) text = chars_of(t);
  else if (numeric(t)) text = sprintnum(DBL(t));
  else userror("TEXT in plot must be string or numeric");
  // Options start at argument 4. A numeric fourth argument is skipped there and then sets points,
  // but only when it is the last argument.
  ItemStyle style = read_item_options(item, 5);
  long nargs = LENGTH(item) - 2;
  if (nargs == 4 && numeric_arg(item, 4)) style.points = DBL(item_arg(item, 4));
  plot.text(anchor, x, y, text, style);
}

void draw_item(PostScriptPlot& plot, ALGEB item) {
  if (!is_kind(item, FUNCTION)) userror("Invalid DrawPlot argument");
  ALGEB head = S(item, 1);
  // The position in kinds selects the case below; the head must be a NAME spelled exactly as
  // listed.
  static const char* const kinds[] = {"LINE", "POLYGON", "CIRCLE", "LTEXT", "CTEXT", "RTEXT"};
  int kind = -1;
  for (int k = 0; k < 6; k++)
    if (is_kind(head, NAME) && std::strcmp(NAMECHARS(head), kinds[k]) == 0) kind = k;
  if (kind < 0) userror("Invalid plot function");
  // Every kind needs numeric first and second arguments, checked before dispatch.
  if (!numeric_arg(item, 1) || !numeric_arg(item, 2)) userror2(item, "has invalid coordinates");
  double x = DBL(item_arg(item, 1)), y = DBL(item_arg(item, 2));
  switch (kind) {
    case 0:
      if (!numeric_arg(item, 3) || !numeric_arg(item, 4)) userror("Invalid coordinates in LINE");
      plot.line(x, y, DBL(item_arg(item, 3)), DBL(item_arg(item, 4)), read_item_options(item, 6));
      break;
    case 1: draw_polygon(plot, item, x, y); break;
    case 2:
      if (!numeric_arg(item, 3)) userror("Invalid radius in CIRCLE");
      // The radius is taken as an absolute value, so CIRCLE(0,0,-2) draws radius 2. Options begin
      // at argument 4.
      plot.circle(x, y, std::fabs(DBL(item_arg(item, 3))), read_item_options(item, 5));
      break;
    case 3: draw_text(plot, item, TextAnchor::Left, x, y); break;
    case 4: draw_text(plot, item, TextAnchor::Centre, x, y); break;
    default: draw_text(plot, item, TextAnchor::Right, x, y); break;
  }
}

// ---- the data -----------------------------------------------------------------------

void plot_element(PostScriptPlot& plot, ALGEB e) {
  // The tests run in this order, so a list of numbers is never read as pairs or items. A list
  // mixing items and numbers fails both array tests, and its first element that is not a FUNCTION
  // raises an error in draw_item.
  if (is_numeric_array(e)) {
    plot_numeric_array(plot, e);
  } else if (is_pair_array(e)) {
    plot_pair_array(plot, e);
  } else if (is_kind(e, LIST)) {
    for (long i = 1, n = list_length(e); i <= n; i++) {
      PollInterrupt();
      draw_item(plot, list_element(e, i));
    }
  } else {
    invalid_arguments();
  }
}

// Draws the plot the arguments t describe into `plotoutput`.
void psplot(ALGEB t) {
  long n = LENGTH(t) - 1;
  if (n < 1) invalid_arguments();
  PlotOptions options;
  while (n > 1 && take_option(S(t, n), options)) n--;
  ALGEB data = S(t, 1);
  ALGEB proc = n == 2 ? proc_of(data) : nullptr;
  // A second remaining argument is accepted only when proc_of gives a procedure for the data, and
  // it is then read as the range.
  if (n > 2 || (n == 2 && proc == nullptr)) invalid_arguments();

  FILE* body = OpenPlotBody();
  if (body == nullptr) userror("cannot open temp file for PostScript output");
  PostScriptPlot plot(body);
  if (proc != nullptr) {
    plot_function(plot, data, proc, S(t, 2));
  } else if (is_kind(data, SET)) {
    // A set's elements lie in the EXPSEQ in slot 1; each is plotted as a separate data element.
    ALGEB elements = S(data, 1);
    for (long i = 1; i < LENGTH(elements); i++) plot_element(plot, S(elements, i));
  } else {
    plot_element(plot, data);
  }
  // The options are applied only once everything has been drawn.
  plot.finish(options);
}

ALGEB bi_DrawPlot(BuiltinArgs& b) {
  psplot(b.t);
  return null;
}
}  // namespace

// Number 59 is bound with no server refusal.
void BindPlotBuiltins(BindFn bind) { bind(59, bi_DrawPlot, nullptr); }

}  // namespace interp
