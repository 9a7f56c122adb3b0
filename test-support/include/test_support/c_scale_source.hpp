// Generated C units whose size grows with one number, for the front end's
// cost tests and its benchmark: a unit of N globals and N one-line
// functions that read them, N static functions alone, one function of N
// parameters, and one block of N initialised locals.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace test_support {

enum class CScaleShape : std::uint8_t {
  GlobalsAndFunctions,
  StaticFunctions,
  Parameters,
  Locals,
  StaticLocals
};

inline const char* c_scale_shape_name(CScaleShape s) {
  switch (s) {
    case CScaleShape::GlobalsAndFunctions: return "functions";
    case CScaleShape::StaticFunctions: return "statics";
    case CScaleShape::Parameters: return "params";
    case CScaleShape::Locals: return "locals";
    case CScaleShape::StaticLocals: return "staticlocals";
  }
  return "?";
}

inline std::string c_scale_source(CScaleShape shape, int n) {
  std::string t;
  switch (shape) {
    case CScaleShape::GlobalsAndFunctions:
      for (int i = 0; i < n; ++i) t += fmt::format("int g{};\n", i);
      for (int i = 0; i < n; ++i) t += fmt::format("int f{0}(int x) {{ return x + g{0}; }}\n", i);
      break;
    case CScaleShape::StaticFunctions:
      for (int i = 0; i < n; ++i)
        t += fmt::format("static int f{0}(int x) {{ return x + {0}; }}\n", i);
      t += "int (*first(void))(int) { return f0; }\n";
      break;
    case CScaleShape::Parameters:
      t += "int f(";
      for (int i = 0; i < n; ++i) t += fmt::format("{}int p{}", i == 0 ? "" : ", ", i);
      t += ") { return p0; }\n";
      break;
    case CScaleShape::Locals:
      t += "int f(void) {\n";
      for (int i = 0; i < n; ++i) t += fmt::format("  int v{} = {};\n", i, i % 100);
      t += "  return v0;\n}\n";
      break;
    case CScaleShape::StaticLocals:
      for (int i = 0; i < n; ++i)
        t += fmt::format("int f{0}(void) {{ static int x = {0}; return ++x; }}\n", i);
      break;
  }
  return t;
}

}  // namespace test_support
