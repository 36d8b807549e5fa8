/*
 * Checks the calculator language by parsing short texts and comparing either the value of the tree
 * or the message of the ZException. Eval and ErrorOf start from an empty variable list, so the
 * names in their texts resolve to built-in ones or to nothing. The test of variables uses one list
 * for parsing and evaluating, because the tree holds indices into it.
 */
#include "text/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/exception.h"
#include "core/random.h"

namespace {

double Eval(const char* text) {
  ZExpressionVariables vars;
  return ParseExpression(ZString::FromUtf8(text), vars)->Evaluate(vars);
}

// An unexpected success yields a marker, so it shows up as a mismatch. The tree is dropped without
// being evaluated.
std::string ErrorOf(const std::string& text) {
  ZExpressionVariables vars;
  try {
    ParseExpression(ZString::FromUtf8(text), vars);
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "(no error)";
}

// Powers group from the left, so 2^3^2 is 8^2 = 64, and the sign binds tighter than the power, so
// -2^2 is 4. An unknown name counts as 0.
TEST(ExpressionTest, EvaluatesTheLanguage) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1+2*3", 7},
      {"2*-3", -6},
      {"-3", -3},
      {"2--3", 5},
      {"2^3^2", 64},
      {"8-3-2", 3},
      {"-2^2", 4},
      {"2*3%2", 2},
      {"1e+5", 100000},
      {"2.5e-1", 0.25},
      {"1/0", 1e10},
      {"1/-0.00000000001", -1e10},
      {"(-8)^(1/3)", 0},
      {"nosuchname+1", 1},
      {"PI", M_PI},
      {"max 1", 0},
      {"(1+2", 3},
      {"max(1,2", 2},
      {"max(1,2)^2", 4},
      {"1<2&&3>2", 1},
      {"0.3==0.30000000001", 1},
      {"1?2:3", 2},
      {"0?2:3", 3},
      {"1?0:1?5:6", 6},
      {"!0", 1},
      {"!3", 0},
      {"limit(5,0,2)", 2},
      {"to01(5,0,10)", 0.5},
      {"from01(0.5,10,20)", 15},
      {"tom11(5,0,10)", 0},
      {"fromm11(0,10,20)", 15},
      {"sqrt(-4)", 0},
      {"sqr(3)", 9},
      {"abs(-2)", 2},
      {"ln(0)", std::log(1e-10)},
      {"log(8,2)", 3},
      {"sgn(-4)", -1},
      {"sgn(0)", 0},
      {"round(2.5)", 3},
      {"floor(-1.5)", -2},
      {"ceil(1.2)", 2},
      {"todb(10)", 20},
      {"fromdb(20)", 10},
      {"ffrom01(0)", 20},
      {"f01(20000)", 1},
      {"ffrom01limit(2)", 20000},
      {"ffrom01range(0.5,1,100)", 10},
      {"5%0", 0},
      {"7%3", 1},
      {"2^^0", 1},
      {"2^^3", 0},
      {"0||0", 0},
      {"1!=1", 0},
      {"1<=1", 1},
      {"2>=3", 0},
      {"1+max(1,2)*2", 5},
      {"sin(pi/2)", 1},
      {"e", M_E},
      {"sqrt2*sqrt2", 2},
  };
  // The tolerance is absolute: near 1e10 doubles lie about 2e-6 apart, so those cases must match
  // exactly.
  for (const Case& c : cases) EXPECT_NEAR(Eval(c.text), c.want, 1e-9) << c.text;
}

// An exponent needs its sign: 1e5 is refused where 1e+5 parses. Messages quote the text with its
// blanks already removed.
TEST(ExpressionTest, ParseErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1e5", "Invalid floating point number."},
      {".5", "Expression '.5' could not be completely parsed."},
      {"+5", "Not enough arguments for '+' in '+5'."},
      {"1,2", "Expression '1,2' terminated before ending."},
      {"()", "Expression '()' is empty."},
      {"(1)(2)", "Expression '(1)(2)' could not be completely parsed."},
      {"2+", "Not enough arguments for '+' in '2+'."},
      {"max+1", "Invalid function in 'max+1'."},
      {"", "Expression '' is empty."},
      {" 1 , 2 ", "Expression '1,2' terminated before ending."},
      {"{0}+", "Expression '{0}+' could not be completely parsed."},  // the text is not rescanned
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(ExpressionTest, NestingIsBounded) {
  std::string deep(100000, '(');
  deep += "1";
  EXPECT_EQ(ErrorOf(deep), "Expression '" + deep + "' is nested too deeply.");
  std::string ok(200, '(');
  EXPECT_DOUBLE_EQ(Eval((ok + "2").c_str()), 2);
  std::string functions;
  for (int i = 0; i < 100000; ++i) functions += "abs(";
  EXPECT_NE(ErrorOf(functions).find("nested too deeply"), std::string::npos);
  // Operator chains deepen the tree without any parentheses.
  std::string sum = "1", minus(100000, '-'), nots(100000, '!');
  for (int i = 0; i < 100000; ++i) sum += "+1";
  for (const std::string& chain : {sum, minus + "1", nots + "0"})
    EXPECT_NE(ErrorOf(chain).find("nested too deeply"), std::string::npos) << chain.substr(0, 8);
  // 1000 terms make a tree about 1000 levels high, still within the limit of 1024.
  std::string terms = "1";
  for (int i = 1; i < 1000; ++i) terms += "+1";
  EXPECT_DOUBLE_EQ(Eval(terms.c_str()), 1000);
}

TEST(ExpressionTest, VariablesAreReadAtEachEvaluation) {
  ZExpressionVariables vars;
  double* x = vars.Add("x", 3);
  double* gain = vars.Add("Gain", 1);
  // With x = 3 and gain = 1 the tree gives 9; after the writes through the pointers the same tree
  // gives 16 * 0.5 = 8.
  auto tree = ParseExpression("x^2*GAIN", vars);
  EXPECT_DOUBLE_EQ(tree->Evaluate(vars), 9);
  *x = 4;
  *gain = 0.5;
  EXPECT_DOUBLE_EQ(tree->Evaluate(vars), 8);
  EXPECT_EQ(vars.IndexOf("gain"), 1);
  EXPECT_EQ(vars.IndexOf("y"), -1);
}

TEST(ExpressionTest, RandFollowsTheSharedGenerator) {
  zrandom::Seed(12345);
  uint64_t state = 12345;
  // One step of the 48-bit generator, worked out separately; bits 16 to 47 are the draw, scaled to
  // 0..1 and then by 10. It holds only for the first draw after seeding.
  state = (state * 25214903917ull + 11) & ((1ull << 48) - 1);
  double want = static_cast<uint32_t>(state >> 16) * 2.3283064370807974e-10 * 10;
  EXPECT_DOUBLE_EQ(Eval("rand(10)"), want);
  for (int i = 0; i < 1000; ++i) {
    double r = Eval("rand(2)");
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 2);
  }
}

}  // namespace
