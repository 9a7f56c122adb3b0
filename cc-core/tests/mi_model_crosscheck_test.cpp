// The size model and the timing adapter checked against the built
// assembler over compiler output: every instruction line of the corpus that
// the list parser reads is assembled with the assembler's own shortenings
// off, and the model's length (where it gives one) must equal the bytes the
// line becomes, and the adapter's cycles the listing's cycles on the 68000
// and the 68030.
//
// The corpus is tests/data/mi_model (a fixed slice of -S output); with
// KZ_MI_MODEL_CORPUS naming a directory, every .s file under it is read
// instead (scripts/mi-model-check builds the whole corpus there).
#include "backend/machine/mi_parse.hpp"
#include "backend/mi_size/mi_size.hpp"
#include "backend/mi_timing/mi_timing.hpp"

#include <asm-core/assemble.hpp>
#include <asm-core/pass_state.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cc_core {
namespace {

namespace fs = std::filesystem;
using machine::MiInstr;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> corpus_files() {
  const char* env = std::getenv("KZ_MI_MODEL_CORPUS");
  const fs::path dir = env && *env ? fs::path(env) : fs::path(KZ_TEST_DATA_DIR) / "mi_model";
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".s") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct Line {
  std::string text;
  MiInstr mi;
  std::optional<std::uint32_t> length;
};

// Instruction lines the parser reads and the assembler can take alone: no
// branch to a label of the function.
std::vector<Line> instruction_lines(const std::string& source) {
  std::vector<Line> out;
  std::istringstream in(source);
  for (std::string raw; std::getline(in, raw);) {
    if (raw.empty() || (raw[0] != ' ' && raw[0] != '\t')) continue;
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '.' || raw[first] == ';' || raw[first] == '*') continue;
    std::string text = raw.substr(first);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
    auto mi = machine::parse_instruction(text);
    if (!mi) continue;
    if (mi->target && !mi->target->has_name()) continue;
    if (mi->target && mi->target->kind == machine::MachineSymbol::Kind::LocalRaw) continue;
    if (mi->target && mi->target->name.starts_with(".")) continue;
    out.push_back({text, *mi, mi_size::encoded_length(*mi)});
  }
  return out;
}

struct Assembled {
  std::size_t bytes = 0;
  std::vector<std::uint32_t> cycles;  // 68000, 68030
};

asm_core::AsmOptions listing_options() {
  asm_core::AsmOptions o = asm_core::lib::default_options();
  o.listing = true;
  o.cycle_cpus = {0, 3};
  o.switch_mask = 0;  // no shortening: the line as written
  o.fixed_date = 0;
  o.fixed_time = 0;
  return o;
}

std::size_t opcode_bytes(const std::string& opcodes) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < opcodes.size(); ++i)
    if (std::isxdigit(static_cast<unsigned char>(opcodes[i])) &&
        std::isxdigit(static_cast<unsigned char>(opcodes[i + 1])) &&
        (i == 0 || opcodes[i - 1] == ' ')) {
      ++n;
      ++i;
    }
  return n;
}

// One record per line, or none when the batch does not assemble.
std::optional<std::vector<Assembled>> assemble_lines(const std::vector<const Line*>& lines) {
  static const bool installed = (asm_core::encoder::install_stages(), true);
  (void)installed;
  std::string source;
  for (const Line* l : lines) source += "\t" + l->text + "\n";
  auto r = asm_core::lib::assemble_in_memory(source, "corpus.s", listing_options());
  if (!r.ok() || !r.value().cycle_table) return std::nullopt;
  std::vector<Assembled> out;
  for (const auto& rec : r.value().cycle_table->records) {
    if (!rec.has_content) continue;
    // The cycles column counts the instruction alone; the record's own
    // count has the pairing saving with the line before taken off.
    std::vector<std::uint32_t> cycles = rec.cycles;
    if (!cycles.empty()) cycles[0] += rec.pair_saving.value_or(0);
    out.push_back({opcode_bytes(rec.opcodes), std::move(cycles)});
  }
  if (out.size() != lines.size()) return std::nullopt;
  return out;
}

struct Tally {
  std::size_t lines = 0, sized = 0, timed = 0, refused = 0;
  std::vector<std::string> faults;
};

void check_batch(const std::vector<const Line*>& batch, Tally& t) {
  auto done = assemble_lines(batch);
  if (!done) {
    // One line the assembler refuses alone spoils the batch: take them one
    // by one.
    if (batch.size() > 1) {
      for (const Line* l : batch) check_batch({l}, t);
    } else {
      ++t.refused;
    }
    return;
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const Line& l = *batch[i];
    const Assembled& a = (*done)[i];
    ++t.lines;
    if (l.length) {
      ++t.sized;
      if (*l.length != a.bytes)
        t.faults.push_back(fmt::format("{}: model {} bytes, assembler {}", l.text, *l.length, a.bytes));
    }
    if (a.cycles.size() == 2) {
      ++t.timed;
      const std::uint32_t m0 = mi::instruction_cycles(l.mi, 0), m30 = mi::instruction_cycles(l.mi, 2);
      if (m0 != a.cycles[0] || m30 != a.cycles[1])
        t.faults.push_back(fmt::format("{}: adapter {}/{} cycles, listing {}/{}", l.text, m0, m30, a.cycles[0],
                                       a.cycles[1]));
      if (mi::instruction_timing(l.mi, 1) != mi::instruction_timing(l.mi, 2))
        t.faults.push_back(fmt::format("{}: the 68020 and 68030 differ", l.text));
    }
  }
}

TEST(SizeModelCrossCheck, CompilerOutputMatchesTheAssembler) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  Tally t;
  for (const fs::path& f : files) {
    const std::vector<Line> lines = instruction_lines(read_file(f));
    std::vector<const Line*> batch;
    for (const Line& l : lines) {
      batch.push_back(&l);
      if (batch.size() == 400) {
        check_batch(batch, t);
        batch.clear();
      }
    }
    if (!batch.empty()) check_batch(batch, t);
  }
  std::string shown;
  std::sort(t.faults.begin(), t.faults.end());
  t.faults.erase(std::unique(t.faults.begin(), t.faults.end()), t.faults.end());
  for (std::size_t i = 0; i < t.faults.size() && i < 40; ++i) shown += t.faults[i] + "\n";
  RecordProperty("lines", static_cast<int>(t.lines));
  std::cout << fmt::format("{} files, {} lines checked, {} with a model length, {} timed, {} refused alone\n",
                           files.size(), t.lines, t.sized, t.timed, t.refused);
  EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " disagreements:\n" << shown;
  EXPECT_GT(t.sized, 0u);
  EXPECT_EQ(t.refused, 0u);
}

}  // namespace
}  // namespace cc_core
