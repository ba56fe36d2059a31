// The grammar, by recursive descent with one token of look-ahead. Every
// nonterminal of the grammar has a function of its own name; precedence
// lives in their layering. A syntax error unwinds to yyparse, which reports
// it and skips to the next statement terminator.
#include "parser.h"

#include <string>
#include <vector>

#include "interp/input.h"
#include "interp/lexer.h"
#include "kernel/errors.h"
#include "kernel/names.h"
#include "kernel/scoped.h"
#include "kernel/stackguard.h"
#include "kernel/store.h"

namespace interp {

using namespace kernel;

// The statement that the last yyparse read; PelmarParse saves it and restores it afterwards.
ALGEB parsestat;
// Set by each terminator: 1 after ";" and 0 after ":".
long prtflag = 1;

namespace {

constexpr int kMaxNesting = 10000;  // deeper nesting is refused as "memory exhausted"
// The longest text PelmarParse accepts, counted before it adds a terminator.
constexpr long kMaxParseText = 69999;

// Thrown by fail and caught only in yyparse, which reports msg and recovers.
struct SyntaxError {
  const char* msg;
};

[[noreturn]] void fail(const char* msg = "syntax error") { throw SyntaxError{msg}; }

// Elements go into slots 1 to n; slot 0 is the header of the given kind.
ALGEB new_seq(const std::vector<ALGEB>& elems, WORD kind = EXPSEQ) {
  ALGEB s = Newl1(elems.size() + 1, kind);
  for (size_t i = 0; i < elems.size(); i++) S(s, static_cast<long>(i) + 1) = elems[i];
  return s;
}

// Copies slots 1 to LENGTH-1, which are all of seq's elements.
void append_elements(std::vector<ALGEB>& out, ALGEB seq) {
  for (long i = 1; i < LENGTH(seq); i++) out.push_back(S(seq, i));
}

// A one-element EXPSEQ around x, unless x is an EXPSEQ already.
ALGEB as_seq(ALGEB x) { return ID(x) == EXPSEQ ? x : New2(EXPSEQ, x); }

// Holds at most one look-ahead token, together with its value and relation code. Flags set by one
// parsing function are read by the function that called it.
class Parser {
 public:
  // input: a statement and its terminator, `quit` alone, or the unit's end.
  ALGEB input() {
    // The end of the unit gives CONTROL(1), which PelmarParse uses as its stop signal; a lone
    // `quit` gives STOP without a terminator.
    int t = peek();
    if (t == EOFSY) {
      advance();
      return New2(CONTROL, MakeImm(1));
    }
    if (t == QUIT) {
      advance();
      return New1(STOP);
    }
    ALGEB s = statement();
    terminator();
    return s;
  }

  // Discards tokens up to a terminator; CONTROL(1) when the unit ends first.
  ALGEB recover() {
    for (;;) {
      int t = peek();
      if (t == EOFSY) {
        advance();
        return New2(CONTROL, MakeImm(1));
      }
      // A terminator ends recovery; it is consumed and sets prtflag. nullptr tells yyparse to
      // parse the next statement.
      if (t == SEMICSY || t == COLONSY) {
        terminator();
        return nullptr;
      }
      advance();
    }
  }

 private:
  int tok_ = -1;  // the look-ahead token, -1 when none has been read
  ALGEB val_ = nullptr;
  // The lexer's relation code, kept with the token because the next yylex overwrites yylval_relop.
  long relop_ = 0;
  int depth_ = 0;
  bool param_mode_ = false;   // inside a parameter list: ":" builds a COLON, no arrows
  bool last_bare_ = false;    // the expression just parsed is a primary, nothing applied
  bool empty_parens_ = false; // ... and that primary was "()"

  // Counts nesting depth for the scope of a parsing function. The destructor decrements the count
  // even when fail throws, so the depth stays balanced after recovery.
  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) {
      if (++depth_ > kMaxNesting || !GoodStackAddr()) fail("memory exhausted");
    }
    ~Nesting() { depth_--; }

   private:
    int& depth_;
  };

  using Mode = kernel::ScopedValue<bool>;

  // The lexer is called only when no token is cached, so repeated peeks read one token.
  int peek() {
    if (tok_ < 0) {
      tok_ = yylex();
      val_ = yylval;
      relop_ = yylval_relop;
    }
    return tok_;
  }
  void advance() { tok_ = -1; }
  ALGEB take_value() {
    ALGEB v = val_;
    advance();
    return v;
  }
  void expect(int t) {
    if (peek() != t) fail();
    advance();
  }
  bool accept(int t) {
    if (peek() != t) return false;
    advance();
    return true;
  }

  void terminator() {
    int t = peek();
    if (t == SEMICSY) prtflag = 1;
    else if (t == COLONSY) prtflag = 0;
    else fail();
    advance();
  }

  // Tokens that end a statement. A statement that starts with one of them is empty and parses as
  // null.
  static bool closes_statement(int t) {
    return t == SEMICSY || t == COLONSY || t == OD || t == FI || t == ELSE || t == ELIF || t == END;
  }

  ALGEB statement() {
    Nesting n(depth_);
    int t = peek();
    // Any loop clause can start a loop, because `for` and every other clause are optional.
    if (t == FORSY || t == FROM || t == BY || t == TO || t == WHILE || t == DO || t == INSY) return loop();
    if (t == IFSY) return ifstat();
    if (closes_statement(t)) return null;
    ALGEB lhs = exprseq();
    if (peek() != ASSIGNSY) return lhs;
    // Chained assignments gather every side: a := b := c gives ASSIGN(a, b, c).
    std::vector<ALGEB> sides{lhs};
    while (accept(ASSIGNSY)) sides.push_back(exprseq());
    return new_seq(sides, ASSIGN);
  }

  ALGEB stat() {
    if (accept(QUIT)) return New1(STOP);
    return statement();
  }

  // Empty statements after a terminator are dropped, so "a;;b" gives STATSEQ(a, b). A single
  // statement is returned without a STATSEQ.
  ALGEB statseq() {
    std::vector<ALGEB> stats{stat()};
    while (peek() == SEMICSY || peek() == COLONSY) {
      terminator();
      ALGEB s = stat();
      if (s != null) stats.push_back(s);
    }
    return stats.size() == 1 ? stats[0] : new_seq(stats, STATSEQ);
  }

  ALGEB loop() {
    ALGEB var = null;
    if (accept(FORSY)) var = name();
    // The `for x in s` form gives FOR(var, seq, cond, body). Without `while` the condition is the
    // true name.
    if (accept(INSY)) {
      ALGEB seq = exprseq();
      ALGEB cond = accept(WHILE) ? exprseq() : ininame[ININtrue];
      expect(DO);
      ALGEB body = statseq();
      expect(OD);
      return New5(FOR, var, seq, cond, body);
    }
    // Slots 2 to 5 hold from, by, to and while. They may come in any order, and a second clause
    // for a slot already filled is refused.
    ALGEB f = Newl1(7, FOR);
    for (;;) {
      int t = peek();
      long slot;
      const char* repeated;
      if (t == FROM) slot = 2, repeated = "repeated from part";
      else if (t == BY) slot = 3, repeated = "repeated by part";
      else if (t == TO) slot = 4, repeated = "repeated to part";
      else if (t == WHILE) slot = 5, repeated = "repeated while part";
      else break;
      advance();
      ALGEB clause = exprseq();
      if (S(f, slot) != nullptr) fail(repeated);
      S(f, slot) = clause;
    }
    expect(DO);
    ALGEB body = statseq();
    expect(OD);
    S(f, 1) = var;
    // Missing clauses get their defaults. For example, "to 10 do b od" gives FOR(null, 1, 1, 10,
    // true, b).
    if (S(f, 2) == nullptr) S(f, 2) = MakeImm(1);
    if (S(f, 3) == nullptr) S(f, 3) = MakeImm(1);
    if (S(f, 4) == nullptr) S(f, 4) = null;
    if (S(f, 5) == nullptr) S(f, 5) = ininame[ININtrue];
    S(f, 6) = body;
    return f;
  }

  ALGEB ifstat() {
    expect(IFSY);
    // Conditions and bodies alternate; an odd count means the last part is the else body. "if c
    // then a elif d then b else e fi" gives IF(c, a, d, b, e).
    std::vector<ALGEB> parts;
    do {
      parts.push_back(exprseq());
      expect(THEN);
      parts.push_back(statseq());
    } while (accept(ELIF));
    if (accept(ELSE)) parts.push_back(statseq());
    expect(FI);
    return new_seq(parts, IF);
  }

  // exprseq (pexprseq in a parameter list): a first operand that is itself a
  // sequence is flattened into the result; later ones stay nested.
  ALGEB exprseq() {
    ALGEB first = expr();
    if (peek() != COMMASY) return first;
    std::vector<ALGEB> elems;
    // Only a first operand that is already an EXPSEQ is flattened. "(a, b), c" gives EXPSEQ(a, b,
    // c).
    if (ID(first) == EXPSEQ) append_elements(elems, first);
    else elems.push_back(first);
    while (accept(COMMASY)) elems.push_back(expr());
    return new_seq(elems);
  }

  ALGEB optexprseq(int closer) {
    // Inside brackets and call arguments, ":" and arrows follow the usual rules again; the
    // previous mode is restored on return.
    Mode main_family(param_mode_, false);
    if (peek() == closer) return null;
    return as_seq(exprseq());
  }

  ALGEB expr() {
    ALGEB head = disjunction();
    // In a parameter list, "x : type" gives COLON(x, type) instead of an arrow.
    if (param_mode_) {
      if (!accept(COLONSY)) return head;
      return New3(COLON, head, disjunction());
    }
    // An arrow is taken only when its head is a bare primary: "x -> x+1" and "(x, y) -> ..."
    // qualify, but "a+b -> c" does not.
    if (peek() != OPERSY || !last_bare_) return head;
    advance();
    Nesting n(depth_);
    // For "() -> e" the parameters are null; otherwise the head becomes the parameter sequence.
    ALGEB params = empty_parens_ ? null : as_seq(head);
    // The arrow body is an expression or an if-statement.
    ALGEB body = peek() == IFSY ? ifstat() : expr();
    last_bare_ = false;
    ALGEB options = New3(EXPSEQ, ininame[ININoperator], ininame[ININarrow]);
    return New7(PROC, params, New3(EXPSEQ, New1(EXPSEQ), null), options, null, null, body);
  }

  ALGEB disjunction() {
    ALGEB a = conjunction();
    while (accept(ORSY)) {
      a = New3(OR, a, conjunction());
      last_bare_ = false;
    }
    return a;
  }

  ALGEB conjunction() {
    ALGEB a = negation();
    while (accept(ANDSY)) {
      a = New3(AND, a, negation());
      last_bare_ = false;
    }
    return a;
  }

  ALGEB negation() {
    if (!accept(NOTSY)) return comparison();
    Nesting n(depth_);
    ALGEB a = New2(NOT, negation());
    last_bare_ = false;
    return a;
  }

  ALGEB comparison() {
    ALGEB a = catenation();
    int t = peek();
    // A comparison takes one relation only, so "a < b < c" leaves the second "<" to a caller,
    // which fails on it.
    if (t != RELOP && t != LESSTSY && t != GREATSY && t != EQSY) return a;
    long relop = relop_;
    advance();
    ALGEB b = catenation();
    last_bare_ = false;
    switch (t) {
      // A negative code gives the relation with its operands swapped. ">" likewise becomes "<"
      // with the sides exchanged.
      case RELOP: return relop < 0 ? New3(-relop, b, a) : New3(relop, a, b);
      case LESSTSY: return New3(LESSTHAN, a, b);
      case GREATSY: return New3(LESSTHAN, b, a);
      default: return New3(EQUATION, a, b);
    }
  }

  ALGEB catenation() {
    ALGEB a = range();
    while (accept(DOTSY)) {
      a = New3(CATENATE, a, range());
      last_bare_ = false;
    }
    return a;
  }

  ALGEB range() {
    ALGEB a = sum();
    if (!accept(ELLIPSIS)) return a;
    ALGEB b = sum();
    last_bare_ = false;
    return New3(RANGE, a, b);
  }

  // sum: terms are gathered while they extend one SUM; a union or minus
  // closes the sum so far into its first operand.
  ALGEB sum() {
    std::vector<ALGEB> terms;
    auto add_term = [&terms](ALGEB t) {
      // A parenthesised sum in first position is opened up, so "(a+b)+c" gives one SUM(a, b, c).
      if (terms.size() == 1 && ID(terms[0]) == SUM) {
        ALGEB first = terms[0];
        terms.clear();
        append_elements(terms, first);
      }
      terms.push_back(t);
    };
    auto current = [&terms]() { return terms.size() == 1 ? terms[0] : new_seq(terms, SUM); };
    bool signed_start = false;
    if (accept(PLUSSY)) {
      terms.push_back(product());
      signed_start = true;
    } else if (accept(MINUSSY)) {
      // A minus sign is -1 times the following product, so "a - b" gives SUM(a, -1*b).
      terms.push_back(NewProd(MakeImm(-1), product()));
      signed_start = true;
    } else {
      terms.push_back(product());
    }
    // A leading sign counts as applying an operator, so "-x" is never a bare primary able to head
    // an arrow.
    bool applied = signed_start;
    for (;;) {
      int t = peek();
      if (t == PLUSSY) {
        advance();
        add_term(product());
      } else if (t == MINUSSY) {
        advance();
        add_term(NewProd(MakeImm(-1), product()));
      } else if (t == SUMSY) {
        // "a + b union c" gives FUNCTION(union, SUM(a, b), c). Later "+" terms add to that call as
        // the first term of a new SUM.
        ALGEB op = take_value();
        ALGEB left = current();
        terms.assign(1, New4(FUNCTION, op, left, product()));
      } else {
        break;
      }
      applied = true;
    }
    if (applied) last_bare_ = false;
    return current();
  }

  ALGEB product() {
    ALGEB a = power();
    for (;;) {
      int t = peek();
      if (t == PRODSY) {
        advance();
        a = NewProd(a, power());
      } else if (t == DIVIDESY) {
        advance();
        a = divide(a, power());
      } else if (t == PRODUCTSY) {
        advance();
        a = New4(FUNCTION, ininame[ININintersect], a, power());
      } else {
        return a;
      }
      last_bare_ = false;
    }
  }

  static ALGEB divide(ALGEB a, ALGEB b) {
    // A literal zero divisor is a syntax error even when the dividend is not a number.
    if (numeric(b) && DBL(b) == 0) fail("division by zero");
    // Two numbers are divided at once (1/4 gives 0.25); otherwise x/y becomes x * y^(-1).
    if (numeric(a) && numeric(b)) return NewNumber(DBL(a) / DBL(b));
    return NewProd(a, New3(POWER, b, MakeImm(-1)));
  }

  ALGEB power() {
    ALGEB a = postfix();
    // The exponent is a postfix expression and a second "^" is not consumed. No caller accepts it,
    // so "a^b^c" is a syntax error.
    if (!accept(POWSY)) return a;
    ALGEB b = postfix();
    last_bare_ = false;
    return New3(POWER, a, b);
  }

  ALGEB postfix() {
    ALGEB a = primary();
    while (accept(EXCLSY)) {
      a = New3(FUNCTION, ininame[ININfactorial], a);
      last_bare_ = false;
    }
    return a;
  }

  ALGEB primary() {
    Nesting n(depth_);
    ALGEB p;
    bool is_name = false;
    switch (peek()) {
      case PROCSY:
        if (param_mode_) fail();
        p = procedure();
        break;
      case MODULESY:
        if (param_mode_) fail();
        p = module();
        break;
      // The tokens for the set operators can also be names, for example to call them.
      case SYMBOL: case SUMSY: case PRODUCTSY:
        p = take_value();
        is_name = true;
        break;
      case TEXTSY: case NATURAL:
        p = take_value();
        break;
      case LPARSY:
        advance();
        // "()" is allowed only when an arrow follows; it returns null and flags the empty head for
        // expr.
        if (!param_mode_ && peek() == RPARSY) {  // "()" only heads an arrow
          advance();
          if (peek() != OPERSY) fail();
          last_bare_ = empty_parens_ = true;
          return null;
        }
        p = exprseq();
        expect(RPARSY);
        break;
      case VERTBARSY:
        advance();
        // The contents of "|x|" are parsed as a sum, so relations and logical operators need
        // parentheses there.
        p = New3(FUNCTION, ininame[ININabs], sum());
        expect(VERTBARSY);
        break;
      case LBRACESY: {
        advance();
        ALGEB s = optexprseq(RBRACESY);
        expect(RBRACESY);
        p = s == null ? EmptySet : New2(SET, s);
        break;
      }
      case LBRACKSY: {
        advance();
        ALGEB s = optexprseq(RBRACKSY);
        expect(RBRACKSY);
        p = s == null ? EmptyList : New2(LIST, s);
        break;
      }
      default:
        fail();
    }
    p = calls_and_indices(p, is_name);
    // A primary counts as bare even after calls or indexing.
    last_bare_ = true;
    empty_parens_ = false;
    return p;
  }

  // name: a symbol followed by any calls and indexings (the `for` variable).
  ALGEB name() {
    int t = peek();
    if (t != SYMBOL && t != SUMSY && t != PRODUCTSY) fail();
    return calls_and_indices(take_value(), true);
  }

  // Any primary can be called; only a name (a symbol, a call or an indexed
  // name) can be indexed.
  ALGEB calls_and_indices(ALGEB p, bool is_name) {
    // After a call the result can also be indexed; indexing is allowed only for names and calls.
    for (;;) {
      if (accept(LPARSY)) {
        ALGEB args = optexprseq(RPARSY);
        expect(RPARSY);
        std::vector<ALGEB> slots{p};
        append_elements(slots, args);
        p = new_seq(slots, FUNCTION);
        is_name = true;
      } else if (is_name && accept(LBRACKSY)) {
        ALGEB idx = optexprseq(RBRACKSY);
        expect(RBRACKSY);
        p = index(p, idx);
      } else {
        return p;
      }
    }
  }

  static ALGEB index(ALGEB p, ALGEB idx) {
    // Empty brackets "a[]" leave p unchanged.
    if (idx == null) return p;
    std::vector<ALGEB> slots;
    // Consecutive indexings merge into one reference: "a[1][2]" gives TABLEREF(a, 1, 2).
    if (ID(p) == TABLEREF) append_elements(slots, p);
    else slots.push_back(p);
    append_elements(slots, idx);
    return new_seq(slots, TABLEREF);
  }

  ALGEB procedure() {
    expect(PROCSY);
    expect(LPARSY);
    ALGEB plist = paramlist();
    expect(RPARSY);
    ALGEB rettype = null;
    // After the arrow comes a return type, closed by a terminator.
    if (accept(OPERSY)) {
      rettype = disjunction();
      terminator();
    }
    ALGEB decls = declarations();
    ALGEB options = optional_decl(OPTIONSY);
    ALGEB descr = descriptiondecl();
    ALGEB body = statseq();
    expect(END);
    // "params; optparams" arrives as the pair EXPSEQ(params, optparams).
    if (LENGTH(plist) == 3 && ID(S(plist, 1)) == EXPSEQ)
      return New8(PROC, S(plist, 1), decls, options, descr, rettype, body, S(plist, 2));
    // Slots: parameters, [locals, globals], options, description, return type, body; a ninth slot
    // holds any optional parameters.
    return New7(PROC, plist, decls, options, descr, rettype, body);
  }

  ALGEB module() {
    expect(MODULESY);
    ALGEB decls = declarations();
    ALGEB options = optional_decl(OPTIONSY);
    ALGEB descr = descriptiondecl();
    ALGEB body = statseq();
    expect(END);
    // A module uses the PROC layout with ModuleNull as its parameters and no return type.
    return New7(PROC, ModuleNull, decls, options, descr, null, body);
  }

  ALGEB paramlist() {
    Mode params_family(param_mode_, true);
    if (peek() == RPARSY) return null;
    // A leading ";" gives a list with only optional parameters: EXPSEQ(null, optparams).
    if (accept(SEMICSY)) return New3(EXPSEQ, null, optparams());
    ALGEB ps = params();
    if (!accept(SEMICSY)) return ps;
    return New3(EXPSEQ, ps, optparams());
  }

  ALGEB params() {
    std::vector<ALGEB> ps;
    do {
      ALGEB p = expr();
      // Each parameter must be a name or name:type; defaults and other expressions are refused.
      bool ok = ID(p) == NAME || (ID(p) == COLON && ID(S(p, 1)) == NAME);
      if (!ok) fail("parameter is not a symbol or symbol:type");
      ps.push_back(p);
    } while (accept(COMMASY));
    return new_seq(ps);
  }

  ALGEB optparams() {
    if (peek() == RPARSY) return null;
    return as_seq(exprseq());
  }

  // declarations: local and global (or external) in either order, each at
  // most once, as the pair [locals, globals]; the locals are never the
  // shared NULL, so that completing the procedure may extend them.
  ALGEB declarations() {
    ALGEB locals = nullptr, globals = null;
    if (peek() == LOCALSY) {
      locals = optional_decl(LOCALSY);
      if (peek() == GLOBALSY || peek() == EXTERNALSY) globals = optional_decl(peek());
    } else if (peek() == GLOBALSY || peek() == EXTERNALSY) {
      globals = optional_decl(peek());
      if (peek() == LOCALSY) locals = optional_decl(LOCALSY);
    }
    // Each call gives a fresh empty EXPSEQ when there are no locals.
    return New3(EXPSEQ, locals != nullptr ? locals : New1(EXPSEQ), globals);
  }

  ALGEB namelist() {
    std::vector<ALGEB> names;
    do {
      // Only plain symbols can be declared; each list ends with a terminator.
      if (peek() != SYMBOL) fail();
      names.push_back(take_value());
    } while (accept(COMMASY));
    return new_seq(names);
  }

  // keyword namelist terminator, or nothing (NULL).
  ALGEB optional_decl(int keyword) {
    if (!accept(keyword)) return null;
    ALGEB names = namelist();
    terminator();
    return names;
  }

  ALGEB descriptiondecl() {
    if (!accept(DESCRSY)) return null;
    if (peek() != SYMBOL && peek() != TEXTSY) fail();
    ALGEB d = take_value();
    terminator();
    return d;
  }
};

}  // namespace

// A language error raised while a statement is read (a malformed number, a
// constant that cannot be represented) abandons the statement: the rest of
// its line is not read as the start of the next one.
static void abandon_line() {
  // Sets the position to the end of the line and clears the look-ahead, the pending ellipsis and
  // the string and comment state, so the lexer starts fresh on the next line.
  InputUnit& u = current_unit();
  u.pos = static_cast<long>(u.line.size());
  u.la_ch = -2;
  u.pending_ellipsis = false;
  ReadingString = ReadingComment = false;
}

int yyparse() {
  Parser p;
  for (;;) {
    try {
      parsestat = p.input();
      return 0;
    } catch (const NonLocalExit&) {
      abandon_line();
      throw;
    } catch (const SyntaxError& e) {
      yyerror(e.msg);
      // When recovery stops at a terminator the loop parses the next statement; when the unit
      // ends, CONTROL(1) is returned as the result.
      ALGEB end = p.recover();
      if (end != nullptr) {
        parsestat = end;
        return 0;
      }
    }
  }
}

ALGEB PelmarParse(const char* text, long len) {
  if (len > kMaxParseText) userror("string to parse is too long");
  std::string buf(text, static_cast<size_t>(len));
  // A terminator is added when the text has none, so "x+1" parses as "x+1;". A newline follows so
  // that the last line is complete.
  if (buf.empty() || (buf.back() != ';' && buf.back() != ':')) buf += ';';
  buf += '\n';
  struct Restore {
    long prtflag_saved = prtflag;
    ALGEB parsestat_saved = parsestat;
    ~Restore() {
      PopStringUnit();
      prtflag = prtflag_saved;
      parsestat = parsestat_saved;
    }
  };
  PushStringUnit(buf.data(), static_cast<long>(buf.size()));
  // Made after the push, so the string unit is popped, and prtflag and parsestat restored, only
  // once the push has succeeded, even when parsing raises an error.
  Restore restore;
  std::vector<ALGEB> stats;
  for (;;) {
    yyparse();
    if (IDLENGTH(parsestat, CONTROL, 2)) break;
    // Empty statements are skipped. No statements gives nullptr, one gives that statement, and
    // more give a STATSEQ.
    if (parsestat != null) stats.push_back(parsestat);
  }
  if (stats.empty()) return nullptr;
  return stats.size() == 1 ? stats[0] : new_seq(stats, STATSEQ);
}

}  // namespace interp
