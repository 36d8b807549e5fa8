/*
 * Turns a formula such as 2*x+1 into a tree of nodes and evaluates it in doubles. ParseExpression
 * removes blanks and runs a Parser, which holds operands and pending operators on two stacks and
 * joins them by the precedences in ExpressionOperatorTable. Parentheses and function arguments
 * recurse into ParseSubexpression, each with its own stacks but one shared read position. Operator
 * nodes point at their table entry and call its function when evaluated. Variables are looked up
 * by name during parsing, so they must be added before it.
 */
#include "text/expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/exception.h"
#include "core/random.h"
#include "text/formatter.h"

namespace {

// The margin around zero: truth tests and comparisons ignore anything smaller, and Div, Mod and Ln
// use it to keep their inputs off zero.
constexpr double kTiny = 1e-10;

// NaN comes out as hi, because std::min(hi, v) keeps hi when the comparison is false. So
// to01(5,5,5), which divides 0 by 0, gives 1.
double Limit(double v, double lo, double hi) {
  return std::max(lo, std::min(hi, v));
}
// Written as a negation so that NaN counts as true; Not agrees and gives 0 for it.
bool IsTrue(double v) {
  return !(std::fabs(v) < kTiny);
}
double Ln(double v) {
  return std::log(std::max(v, kTiny));
}

double Neg(const double* a) {
  return -*a;
}
double Not(const double* a) {
  return std::fabs(*a) < kTiny ? 1 : 0;
}
double Add(const double* a, const double* b) {
  return *a + *b;
}
double Sub(const double* a, const double* b) {
  return *a - *b;
}
double Mul(const double* a, const double* b) {
  return *a * *b;
}
double Div(const double* a, const double* b) {
  double d = *b;
  // 1/0 gives 1e10 instead of infinity, and a tiny negative divisor keeps its sign.
  if (std::fabs(d) < kTiny) d = d < 0 ? -kTiny : kTiny;
  return *a / d;
}
double Pow(const double* a, const double* b) {
  // A fractional power of a negative base would be NaN, so (-8)^0.5 gives 0, while (-2)^3 still
  // gives -8.
  if (*a < 0 && !(std::floor(*b) == *b)) return 0;  // also NaN exponents
  return std::pow(*a, *b);
}
double Mod(const double* a, const double* b) {
  return std::fmod(*a, *b > kTiny ? *b : kTiny);
}
double Max(const double* a, const double* b) {
  // A NaN on one side yields the other side: a NaN in a is tested for, and one in b fails the
  // comparison. Min does the same.
  return (std::isnan(*a) || *b > *a) ? *b : *a;
}
double Min(const double* a, const double* b) {
  return (std::isnan(*a) || *b < *a) ? *b : *a;
}
double LimitF(const double* a, const double* b, const double* c) {
  return std::max(*b, std::min(*c, *a));
}
double To01(const double* a, const double* b, const double* c) {
  return Limit((*a - *b) / (*c - *b), 0, 1);
}
// from01(0.5,10,20) gives 15, and positions outside 0 to 1 stop at the bounds. b must not exceed
// c, or the clamp returns b for every input.
double From01(const double* a, const double* b, const double* c) {
  return Limit(*b + (*c - *b) * *a, *b, *c);
}
double ToM11(const double* a, const double* b, const double* c) {
  return 2 * Limit((*a - *b) / (*c - *b), 0, 1) - 1;
}
double FromM11(const double* a, const double* b, const double* c) {
  return Limit(*b + (*c - *b) * (*a + 1) / 2, *b, *c);
}
double Sqrt(const double* a) {
  return *a > 0 ? std::sqrt(*a) : 0;
}
double Sqr(const double* a) {
  return *a * *a;
}
double Abs(const double* a) {
  return std::fabs(*a);
}
double Exp(const double* a) {
  return std::exp(*a);
}
double Sin(const double* a) {
  return std::sin(*a);
}
double Cos(const double* a) {
  return std::cos(*a);
}
double Tan(const double* a) {
  return std::tan(*a);
}
double Sinh(const double* a) {
  return std::sinh(*a);
}
double Cosh(const double* a) {
  return std::cosh(*a);
}
double Tanh(const double* a) {
  return std::tanh(*a);
}
double Inv(const double* a) {
  return 1 / *a;
}
double Asin(const double* a) {
  return std::asin(*a);
}
double Acos(const double* a) {
  return std::acos(*a);
}
double Atan(const double* a) {
  return std::atan(*a);
}
double LnF(const double* a) {
  return Ln(*a);
}
double Log10(const double* a) {
  return std::log10(std::max(*a, kTiny));
}
double Log(const double* a, const double* b) {
  return Ln(*a) / Ln(*b);
}
double Sgn(const double* a) {
  return *a == 0 ? 0 : (*a < 0 ? -1 : 1);
}
double Floor(const double* a) {
  return std::floor(*a);
}
double Ceil(const double* a) {
  return std::ceil(*a);
}
// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
double Round(const double* a) {
  return std::floor(*a + 0.5);
}
double Rand(const double* a) {
  return zrandom::NextUnit() * *a;
}
const double kLn20 = std::log(20.0), kLn1000 = std::log(1000.0), kLn20000 = std::log(20000.0);
// Logarithmic position between 20 and 20000, whose ratio is 1000: 20 gives 0, 20000 gives 1 and
// about 632.5 gives 0.5. FFrom01 is the inverse, without limits.
double F01(const double* a) {
  return Limit((Ln(*a) - kLn20) / kLn1000, 0, 1);
}
double FFrom01(const double* a) {
  return std::exp(*a * kLn1000 + kLn20);
}
double FFrom01Limit(const double* a) {
  return std::exp(Limit(*a * kLn1000 + kLn20, kLn20, kLn20000));
}
double F01Range(const double* a, const double* b, const double* c) {
  return Limit((Ln(*a) - Ln(*b)) / (Ln(*c) - Ln(*b)), 0, 1);
}
// The bounds reach std::log without the floor that Ln applies, so both must be above 0.
// ffrom01range(0.5,10,1000) gives 100, the geometric middle.
double FFrom01Range(const double* a, const double* b, const double* c) {
  return std::exp(std::log(*b) + (std::log(*c) - std::log(*b)) * *a);
}
double FFrom01RangeLimit(const double* a, const double* b, const double* c) {
  double lb = std::log(*b), lc = std::log(*c);
  return std::exp(Limit(lb + (lc - lb) * *a, lb, lc));
}
// todb(10) gives 20. Ln floors its argument, so todb(0) gives -200 rather than minus infinity, and
// FromDb turns -200 back into 1e-10, not 0.
double ToDb(const double* a) {
  return Ln(*a) * 8.685889638065037;
}
double FromDb(const double* a) {
  return std::exp(*a * 0.11512925464970228);
}
// The tolerance is absolute, so 0.1+0.2==0.3 gives 1. Lt and Gt demand a difference beyond it,
// while Le and Ge allow for it.
double Eq(const double* a, const double* b) {
  return std::fabs(*a - *b) < kTiny ? 1 : 0;
}
double Ne(const double* a, const double* b) {
  return std::fabs(*a - *b) < kTiny ? 0 : 1;
}
double Lt(const double* a, const double* b) {
  return *a < *b - kTiny ? 1 : 0;
}
double Le(const double* a, const double* b) {
  return *a <= *b + kTiny ? 1 : 0;
}
double Gt(const double* a, const double* b) {
  return *b < *a - kTiny ? 1 : 0;
}
double Ge(const double* a, const double* b) {
  return *b <= *a + kTiny ? 1 : 0;
}
double And(const double* a, const double* b) {
  return IsTrue(*a) && IsTrue(*b) ? 1 : 0;
}
double Or(const double* a, const double* b) {
  return IsTrue(*a) || IsTrue(*b) ? 1 : 0;
}
double Xor(const double* a, const double* b) {
  return IsTrue(*a) != IsTrue(*b) ? 1 : 0;
}
double Cond(const double* a, const double* b, const double* c) {
  return IsTrue(*a) ? *b : *c;
}

}  // namespace

// The macros fill an entry by position: argument count, precedence, function flag, name, then one
// function pointer in the slot for its count. The variants ending in F set precedence 10 and the
// flag that makes the parser demand a parenthesis.
#define U(name, prec, fn) \
  { 1, prec, 0, name, fn, nullptr, nullptr }
#define B(name, prec, fn) \
  { 2, prec, 0, name, nullptr, fn, nullptr }
#define T(name, prec, fn) \
  { 3, prec, 0, name, nullptr, nullptr, fn }
#define UF(name, fn) \
  { 1, 10, 1, name, fn, nullptr, nullptr }
#define BF(name, fn) \
  { 2, 10, 1, name, nullptr, fn, nullptr }
#define TF(name, fn) \
  { 3, 10, 1, name, nullptr, nullptr, fn }

// A lower precedence number binds tighter. The two prefix operators must stay first, since
// FindOperator tells them from the binary ones by index, and its loop repeats the size 56.
const ZExpressionOperator ExpressionOperatorTable[56] = {
    U("-", 0, Neg),
    U("!", 0, Not),
    B("+", 40, Add),
    B("-", 40, Sub),
    B("*", 30, Mul),
    B("/", 30, Div),
    B("^", 20, Pow),
    B("%", 20, Mod),
    BF("max", Max),
    BF("min", Min),
    TF("limit", LimitF),
    TF("to01", To01),
    TF("from01", From01),
    TF("tom11", ToM11),
    TF("fromm11", FromM11),
    UF("sqrt", Sqrt),
    UF("sqr", Sqr),
    UF("abs", Abs),
    UF("exp", Exp),
    UF("sin", Sin),
    UF("cos", Cos),
    UF("tan", Tan),
    UF("sinh", Sinh),
    UF("cosh", Cosh),
    UF("tanh", Tanh),
    UF("inv", Inv),
    UF("asin", Asin),
    UF("acos", Acos),
    UF("atan", Atan),
    UF("ln", LnF),
    UF("log10", Log10),
    BF("log", Log),
    UF("sgn", Sgn),
    UF("floor", Floor),
    UF("ceil", Ceil),
    UF("round", Round),
    UF("rand", Rand),
    UF("f01", F01),
    UF("ffrom01", FFrom01),
    UF("ffrom01limit", FFrom01Limit),
    TF("f01range", F01Range),
    TF("ffrom01range", FFrom01Range),
    TF("ffrom01rangelimit", FFrom01RangeLimit),
    UF("todb", ToDb),
    UF("fromdb", FromDb),
    B("==", 50, Eq),
    B("!=", 50, Ne),
    B("<", 50, Lt),
    B("<=", 50, Le),
    B(">", 50, Gt),
    B(">=", 50, Ge),
    B("&&", 60, And),
    B("||", 60, Or),
    B("^^", 60, Xor),
    {0, 100, 0, "?", nullptr, nullptr, nullptr},
    T(":", 100, Cond),
};

#undef U
#undef B
#undef T
#undef UF
#undef BF
#undef TF

double* ZExpressionVariables::Add(const ZString& name, double initialValue) {
  records_.push_back(Record{initialValue, nullptr, 0});
  Record& r = records_.back();
  // Set only after push_back, because it must point into the stored record and not into the
  // temporary.
  r.location = &r.value;
  names_.push_back(name);
  return r.location;
}

int32_t ZExpressionVariables::IndexOf(const ZString& name) const {
  // The first match wins, so a later variable whose name differs only in case is not found.
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i].EqualsNoCase(name)) return static_cast<int32_t>(i);
  return -1;
}

double ZOperatorNode::Evaluate(const ZExpressionVariables& variables) const {
  double v[3] = {0, 0, 0};
  // Arguments are evaluated last to first, and all of them before the call: && and ?: do not
  // short-circuit, so x?rand(1):2 draws a random number even when x is 0.
  for (int32_t i = op->argumentCount - 1; i >= 0; --i) v[i] = children[i]->Evaluate(variables);
  switch (op->argumentCount) {
    case 1:
      return op->unaryFunction(&v[0]);
    case 2:
      return op->binaryFunction(&v[0], &v[1]);
    default:
      return op->ternaryFunction(&v[0], &v[1], &v[2]);
  }
}

namespace {

using NodePtr = std::unique_ptr<ZExpressionNode>;

[[noreturn]] void Fail(const char* pattern, const ZString& a, const ZString& b = ZString()) {
  throw ZExceptionFromFormatter(ZString(), ZFormatter(pattern).ArgString(a).ArgString(b), 0);
}

bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// A node with the height of its tree: evaluation and destruction recurse that deep.
struct Operand {
  NodePtr node;
  int32_t height;
};

struct Parser {
  const ZString& text;
  const ZExpressionVariables& variables;
  // Counts the calls of ParseSubexpression now open, not those made in total, so the limit bounds
  // the parser's own recursion.
  int32_t depth = 0;
  int32_t height = 0;  // of the tree that ParseSubexpression returned last

  // Pending operators take the last operands as children, tightest first.
  void ReduceOperators(std::vector<Operand>& operands, std::vector<std::unique_ptr<ZOperatorNode>>& operators,
                       bool stopAtMissingOperand, int32_t limit) {
    while (!operators.empty()) {
      ZOperatorNode* op = operators.back().get();
      // Equal precedence reduces too, which groups to the left: 10-4-3 is (10-4)-3 = 3. In 1+2*3
      // the limit is 30 when * arrives, so + with 40 waits and the result is 7.
      if (op->op->precedence > limit) return;
      int32_t n = op->op->argumentCount;
      if (static_cast<int32_t>(operands.size()) < n) {
        // A prefix operator that finds no operand yet stays pending: in -sin(x), sin arrives
        // before anything is on the operand stack.
        if (stopAtMissingOperand && n < 2) return;
        Fail("Not enough arguments for '{0}' in '{1}'.", ZString(op->op->name), text);
      }
      int32_t h = 0;
      for (int32_t i = 0; i < n; ++i)
        h = std::max(h, operands[operands.size() - static_cast<size_t>(n) + static_cast<size_t>(i)].height);
      // Long operator chains (1+1+..., ---1) build deep trees without any parentheses.
      if (++h > kMaxExpressionHeight) Fail("Expression '{0}' is nested too deeply.", text);
      // The last n operands become the children in reading order, so the left side of a-b is child
      // 0.
      for (int32_t i = 0; i < n; ++i)
        op->children[i] =
            std::move(operands[operands.size() - static_cast<size_t>(n) + static_cast<size_t>(i)].node);
      operands.resize(operands.size() - static_cast<size_t>(n));
      operands.push_back(Operand{std::move(operators.back()), h});
      operators.pop_back();
    }
  }

  const ZExpressionOperator* FindOperator(const ZString& token, bool prefixAllowed) {
    for (int32_t i = 0; i < 56; ++i) {
      // Without this skip, the minus in a-b would match the unary entry, which comes first.
      if (i < 2 && !prefixAllowed) continue;
      if (token.CompareRangeNoCase(0, ZString(ExpressionOperatorTable[i].name), 0) == 0)
        return &ExpressionOperatorTable[i];
    }
    return nullptr;
  }

  NodePtr NameOperand(const ZString& token) {
    int32_t v = variables.IndexOf(token);
    if (v >= 0) return std::make_unique<ZVariableNode>(v);
    // An unknown name is no error; it counts as 0.
    return std::make_unique<ZConstantNode>(0.0);
  }

  NodePtr ParseSubexpression(int32_t& pos) {
    if (++depth > kMaxExpressionDepth) Fail("Expression '{0}' is nested too deeply.", text);
    std::vector<Operand> operands;
    std::vector<std::unique_ptr<ZOperatorNode>> operators;
    bool lastWasOperator = false;
    const int32_t n = text.Length();
    while (pos < n) {
      char16_t c = text[pos];
      if (c == u'(') {
        ++pos;
        NodePtr nested = ParseSubexpression(pos);
        // height belongs to the call just made and must be read before another call overwrites it.
        operands.push_back(Operand{std::move(nested), height});
        lastWasOperator = false;
        continue;
      }
      // Both characters end a subexpression and are consumed here, so the caller goes on right
      // behind them.
      if (c == u',' || c == u')') {
        ++pos;
        break;
      }
      // A minus directly after an operator belongs to the number, as in 2*-3. At the start of a
      // subexpression it is read as the prefix operator instead.
      if (IsDigit(c) || (c == u'-' && lastWasOperator && pos + 1 < n && IsDigit(text[pos + 1]))) {
        int32_t start = pos++;
        while (pos < n && (IsDigit(text[pos]) || text[pos] == u'.')) ++pos;
        // The exponent needs a sign: 1e+5 and 1e-5 are read, 1e5 throws.
        if (pos < n && (text[pos] == u'e' || text[pos] == u'E')) {
          if (pos + 1 >= n || (text[pos + 1] != u'+' && text[pos + 1] != u'-'))
            ZException::Throw("Invalid floating point number.");
          pos += 2;
          while (pos < n && IsDigit(text[pos])) ++pos;
        }
        std::string number = text.Mid(start, pos - start).ToUtf8();
        double value = 0;
        // from_chars ignores the locale, so the decimal separator is a point everywhere.
        std::from_chars(number.data(), number.data() + number.size(), value);
        operands.push_back(Operand{std::make_unique<ZConstantNode>(value), 1});
        lastWasOperator = false;
        continue;
      }
      int32_t start = pos++;
      if (IsLetter(c)) {
        while (pos < n && (IsLetter(text[pos]) || IsDigit(text[pos]))) ++pos;
      } else {
        // Symbols run together, so <= and && are read whole. Stopping at ! and - splits a&&!b into
        // && and !, and a*-b into * and -.
        while (pos < n) {
          char16_t d = text[pos];
          if (IsLetter(d) || IsDigit(d) || d == u'!' || d == u'(' || d == u'-' || d == u',') break;
          ++pos;
        }
      }
      ZString token = text.Mid(start, pos - start);
      if (IsLetter(c)) {
        // Checked before operators and variables, so a variable named e or pi cannot be reached
        // from an expression.
        static const struct {
          const char* name;
          double value;
        } kConstants[] = {{"pi", 3.141592653589793},
                          {"e", 2.718281828459045},
                          {"ln2", 0.6931471805599453},
                          {"sqrt2", 1.4142135623730951}};
        bool found = false;
        for (const auto& k : kConstants) {
          if (token.CompareRangeNoCase(0, ZString(k.name), 0) == 0) {
            operands.push_back(Operand{std::make_unique<ZConstantNode>(k.value), 1});
            found = true;
            break;
          }
        }
        if (found) {
          lastWasOperator = false;
          continue;
        }
      }
      const ZExpressionOperator* op = FindOperator(token, operands.empty() || lastWasOperator);
      if (!op) {
        operands.push_back(Operand{NameOperand(token), 1});
        lastWasOperator = false;
        continue;
      }
      ReduceOperators(operands, operators, true, op->precedence);
      // The ? entry has no arguments and gets no node. It only reduces what stands before it,
      // leaving the condition as an operand; the : node later takes condition and both branches as
      // its three children.
      if (op->argumentCount == 1)
        operators.push_back(std::make_unique<ZUnaryNode>(op));
      else if (op->argumentCount == 2)
        operators.push_back(std::make_unique<ZBinaryNode>(op));
      else if (op->argumentCount == 3)
        operators.push_back(std::make_unique<ZTernaryNode>(op));
      lastWasOperator = true;
      if (op->isFunction) {
        if (pos >= n || text[pos] != u'(') Fail("Invalid function in '{0}'.", text);
        ++pos;
        // In max(1,2) the first call consumes "1," and the second "2)". The function node stays
        // pending until a later operator or the end binds these operands to it.
        for (int32_t i = 0; i < op->argumentCount; ++i) {
          NodePtr argument = ParseSubexpression(pos);
          operands.push_back(Operand{std::move(argument), height});
        }
        lastWasOperator = false;
      }
    }
    // The limit is above every precedence in the table, so all pending operators are reduced, and
    // a missing operand now throws, as in 2*.
    ReduceOperators(operands, operators, false, 65535);
    if (operands.empty()) Fail("Expression '{0}' is empty.", text);
    // Operands without an operator between them end here: 2x is not a product, and 1?2 lacks its
    // second branch.
    if (operands.size() > 1) Fail("Expression '{0}' could not be completely parsed.", text);
    --depth;
    height = operands.front().height;
    return std::move(operands.front().node);
  }
};

}  // namespace

std::unique_ptr<ZExpressionNode> ParseExpression(const ZString& text, const ZExpressionVariables& variables) {
  ZString compact = text;
  // The parser has no case for blanks. Error messages quote this compact text, and the parser
  // refers to it, so it must outlive the parse.
  compact.RemoveBlanks();
  Parser parser{compact, variables};
  int32_t pos = 0;
  NodePtr tree = parser.ParseSubexpression(pos);
  // A comma or closing parenthesis at the top level ends the parse early: 1)+2 stops with +2
  // unread.
  if (pos < compact.Length()) Fail("Expression '{0}' terminated before ending.", compact);
  return tree;
}
