// The modules that serve built-in numbers bind them here; the dispatch calls
// each binder once at start-up.
#pragma once

#include "interp/dispatch.h"
#include "interp/host.h"

namespace interp {

// Evaluation, procedure calls, statements, the debugger and the build.
void BindCoreBuiltins(BindFn bind);
// The language's own cases: evaluation control, loading, input, conversions.
void BindLanguageBuiltins(BindFn bind);
// The run-time options (set).
void BindOptionBuiltins(BindFn bind);
// Cases served by other modules.
void BindServiceBuiltins(BindFn bind);
// Operating-system services: clocks, files, commands and sockets.
void BindOsBuiltins(BindFn bind);
// PostScript plots (DrawPlot).
void BindPlotBuiltins(BindFn bind);

}  // namespace interp
