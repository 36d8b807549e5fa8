// A small calculator language, parsed once into a tree and evaluated many times:
//
//   ZExpressionVariables vars;
//   double* x = vars.Add("x", 0);
//   std::unique_ptr<ZExpressionNode> tree = ParseExpression("sin(x*pi)*0.5+0.5", vars);
//   *x = 0.25;
//   double y = tree->Evaluate(vars);
//
// Parsing throws ZException with a user-readable message; evaluation never
// throws (divisions, logarithms and roots are guarded). Everything is double.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/string.h"

struct ZExpressionOperator {
  int32_t argumentCount;
  int32_t precedence;
  int64_t isFunction;
  const char* name;
  double (*unaryFunction)(const double* a);
  double (*binaryFunction)(const double* a, const double* b);
  double (*ternaryFunction)(const double* a, const double* b, const double* c);
};

// The operators and functions, searched in order.
extern const ZExpressionOperator ExpressionOperatorTable[56];

class ZExpressionVariables {
 public:
  // Appends a variable; returns where its value lives, for the caller to set
  // before each evaluation.
  double* Add(const ZString& name, double initialValue);
  int32_t Count() const { return static_cast<int32_t>(names_.size()); }
  const ZString& Name(int32_t i) const { return names_[static_cast<size_t>(i)]; }
  // -1 when no variable has the name (compared ignoring case and accents).
  int32_t IndexOf(const ZString& name) const;
  double Value(int32_t i) const { return *records_[static_cast<size_t>(i)].location; }

 private:
  struct Record {
    double value;
    double* location;
    uint8_t flag;
  };
  std::deque<Record> records_;  // a deque keeps the locations of earlier records valid
  std::vector<ZString> names_;
};

class ZExpressionNode {
 public:
  virtual ~ZExpressionNode() = default;
  virtual double Evaluate(const ZExpressionVariables& variables) const = 0;
};

class ZConstantNode : public ZExpressionNode {
 public:
  explicit ZConstantNode(double value) : value(value) {}
  double Evaluate(const ZExpressionVariables&) const override { return value; }
  double value;
};

class ZVariableNode : public ZExpressionNode {
 public:
  explicit ZVariableNode(int32_t index) : index(index) {}
  double Evaluate(const ZExpressionVariables& variables) const override { return variables.Value(index); }
  int32_t index;
};

// An operator row with 1 to 3 children (ZUnaryNode, ZBinaryNode, ZTernaryNode).
class ZOperatorNode : public ZExpressionNode {
 public:
  explicit ZOperatorNode(const ZExpressionOperator* op) : op(op) {}
  double Evaluate(const ZExpressionVariables& variables) const override;
  const ZExpressionOperator* op;
  std::unique_ptr<ZExpressionNode> children[3];
};

class ZUnaryNode : public ZOperatorNode {
  using ZOperatorNode::ZOperatorNode;
};
class ZBinaryNode : public ZOperatorNode {
  using ZOperatorNode::ZOperatorNode;
};
class ZTernaryNode : public ZOperatorNode {
  using ZOperatorNode::ZOperatorNode;
};

// Parses a whole text (blanks are removed first).
std::unique_ptr<ZExpressionNode> ParseExpression(const ZString& text, const ZExpressionVariables& variables);

// Parentheses and argument lists deeper than this are refused, so a hostile text
// cannot exhaust the stack.
constexpr int32_t kMaxExpressionDepth = 256;
// The same for the height of the tree, which operator chains raise without any
// parentheses; evaluation and destruction recurse that deep.
constexpr int32_t kMaxExpressionHeight = 1024;
