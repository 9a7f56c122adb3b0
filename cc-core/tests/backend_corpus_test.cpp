// The valid units of the parse corpus that the back end takes, compiled to
// assembly and assembled at -O0 and -O2. They are larger than the back
// end's own fixtures: c99_graphics.c once had the colourer read a partner's
// register out of the assignment table while inserting into it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cc-core/context.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core {
namespace {

std::string read_unit(const std::string& name) {
  std::ifstream in(std::string(KZ_TEST_DATA_DIR) + "/parse_corpus/valid/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BackendCorpus, ValidUnitsCompileAndAssembleAtEachLevel) {
  for (const char* name : {"alcyon_implicit_int.c", "c99_graphics.c", "c99_library.c", "knr_prototype.c"}) {
    const std::string source = read_unit(name);
    ASSERT_FALSE(source.empty()) << name;
    for (int level : {0, 2}) {
      SCOPED_TRACE(std::string(name) + " -O" + std::to_string(level));
      CompileOptions o;
      o.opt_flags.level = static_cast<std::uint8_t>(level);
      auto cx = context::new_cc_context(fs::shared_posix_mem_fs());
      auto text = lib::compile_unit_to_asm(source, name, o, cx);
      ASSERT_TRUE(text.ok()) << (text.error().empty() ? std::string() : text.error().front().message);
      auto object = lib::assemble_generated_text(text.value().text, name, o);
      ASSERT_TRUE(object.ok()) << (object.error().empty() ? std::string() : object.error().front().message);
    }
  }
}

}  // namespace
}  // namespace cc_core
