// Adapters of the splice-site built-ins: the model structure and the
// sequence checked, the k-grams coded with the margins the sequence's text
// offers, the scores returned as a packed vector.
#include "splicegram_builtins.h"

#include <vector>

#include "geneprot/splicegram.h"
#include "kernel/errors.h"
#include "kernel/store.h"
#include "kernel/text.h"
#include "math/matrix.h"

namespace geneprot {

using namespace kernel;
using interp::BuiltinArgs;

namespace {

[[noreturn]] void invalid_model() { userror("invalid k-gram model"); }

// The model S(f1, f2, ...): a function term with at least `fields` fields.
ALGEB model_argument(BuiltinArgs& b, long fields) {
  ALGEB model = b.a(2);
  if (IMMINT(model) || ID(model) != FUNCTION) interp::wrong_type(b);
  if (LENGTH(model) - 2 < fields) invalid_model();
  return model;
}
ALGEB field(ALGEB model, long k) { return S(model, k + 1); }

// A list of numbers as a packed vector, or null.
ALGEB packed(ALGEB x) {
  if (IMMINT(x) || (ID(x) != LIST && ID(x) != LISTNUM)) return nullptr;
  x = math::LISTtoLISTNUM(x);
  return ID(x) == LISTNUM ? x : nullptr;
}

// The k of a list of exactly 4^k numbers, k >= 1.
int gram_length_of(ALGEB probs) {
  long m = LISTNUMLEN(probs);
  int k = GramLength(m);
  if (k < 1 || k > 30 || (1L << (2 * k)) != m) invalid_model();
  return k;
}

// The sequence and the text its characters lie in.
struct DnaString {
  const char* s;
  long len;
  const char *textBegin, *textEnd;
};
DnaString dna_argument(BuiltinArgs& b) {
  ALGEB x = b.a(1);
  if (IMMINT(x) || ID(x) != TEXT) userror("invalid string for GetGram");
  DnaString d{interp::toCharptr(x), interp::charlen(x), nullptr, nullptr};
  if (d.len == 0) return d;
  ALGEB head = FindTextHead(d.s);
  if (head == nullptr) userror("invalid string for GetGram");
  d.textBegin = TEXTCHARS(head);
  d.textEnd = d.textBegin + TEXTLEN(head);
  return d;
}

ALGEB scores(const std::vector<double>& v) { return math::NewLISTNUM(v.data(), static_cast<long>(v.size())); }

ALGEB bi_GetGramRegionScore(BuiltinArgs& b) {
  ALGEB model = model_argument(b, 4);
  ALGEB probI = packed(field(model, 1)), probE = packed(field(model, 2));
  if (probI == nullptr || probE == nullptr) invalid_model();
  const int k = gram_length_of(probI);
  if (LISTNUMLEN(probE) < LISTNUMLEN(probI)) invalid_model();
  const long p = interp::toInteger(field(model, 3));
  const double prior = DBL(field(model, 4));
  DnaString d = dna_argument(b);
  if (d.len == 0) return scores({});
  KGramCodes codes = GetkGram(d.textBegin, d.textEnd, d.s, d.len, p, p, k);
  return scores(GramRegionScore(codes, d.len, k, LISTNUMdata(probI), LISTNUMdata(probE), p, prior));
}

ALGEB bi_GetGramSiteScore(BuiltinArgs& b) {
  ALGEB model = model_argument(b, 3);
  ALGEB matrix = field(model, 1);
  if (IMMINT(matrix) || ID(matrix) != LIST || LENGTH(S(matrix, 1)) < 2) invalid_model();
  matrix = math::LISTtoLISTNUM(matrix);
  if (ID(matrix) != LIST) invalid_model();
  ALGEB rows = S(matrix, 1);
  const long r = LENGTH(rows) - 1;
  for (long j = 1; j <= r; j++)
    if (IMMINT(S(rows, j)) || ID(S(rows, j)) != LISTNUM) invalid_model();
  const int k = gram_length_of(S(rows, 1));
  std::vector<const double*> row(static_cast<size_t>(r));
  for (long j = 1; j <= r; j++) {
    if (LISTNUMLEN(S(rows, j)) != LISTNUMLEN(S(rows, 1))) invalid_model();
    row[static_cast<size_t>(j - 1)] = LISTNUMdata(S(rows, j));
  }
  const long left = interp::toInteger(field(model, 2));
  const double prior = DBL(field(model, 3));
  DnaString d = dna_argument(b);
  if (d.len == 0) return scores({});
  // The site covers r + k - 1 bases, the scored one its base left + 1.
  const long w = r + k - 1;
  KGramCodes codes = GetkGram(d.textBegin, d.textEnd, d.s, d.len, left, w - left - 1, k);
  return scores(GramSiteScore(codes, d.len, k, row, left, prior));
}

}  // namespace

void BindSpliceGramBuiltins(interp::BindFn bind) {
  bind(213, bi_GetGramSiteScore, nullptr);
  bind(214, bi_GetGramRegionScore, nullptr);
}

}  // namespace geneprot
