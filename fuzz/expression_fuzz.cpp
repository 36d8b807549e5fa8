// Expression texts typed by users: a parse either gives a tree or throws
// ZException, and evaluating a tree never fails, whatever the variable's value.
#include <cstdint>
#include <string_view>

#include "core/exception.h"
#include "text/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZString text = ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  ZExpressionVariables variables;
  double* x = variables.Add("x", 0);
  try {
    auto tree = ParseExpression(text, variables);
    for (double v : {0.0, -1.5, 1e300}) {
      *x = v;
      tree->Evaluate(variables);
    }
  } catch (const ZException&) {
  }
  return 0;
}
