// The IR modules of test data folders, for the tests that run a pass or a
// check over every function of their fixtures, and the checks such tests
// share.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "test_support/golden.hpp"

namespace cc_core {

// The verifier's findings for every defined function of a module, a line
// each: empty when the module is sound.
inline std::string verify_module_text(const IrModule& m) {
  std::string out;
  for (const auto& f : m.functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; {}: {}\n", f.name, e);
  return out;
}

// The module's function of that name, or none.
inline IrFunction* find_function(IrModule& m, const std::string& name) {
  for (auto& f : m.functions)
    if (f.name == name) return &f;
  return nullptr;
}

// Every .ir file of each folder, the folders in the order given and the
// files of each in name order. A file that does not parse fails the test
// and is left out.
inline std::vector<IrModule> ir_modules_of(std::initializer_list<const char*> dirs) {
  std::vector<IrModule> modules;
  for (const char* dir : dirs) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".ir") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      auto m = ir::parse_module(test_support::read_file_bytes(path));
      EXPECT_TRUE(m.ok()) << path << ": " << m.error();
      if (m.ok()) modules.push_back(std::move(*m));
    }
  }
  return modules;
}

}  // namespace cc_core
