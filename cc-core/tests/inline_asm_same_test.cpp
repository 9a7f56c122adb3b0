// One text, assembled twice: as a .s file by the built-in assembler, and as
// the template of an asm statement of a C function, compiled as -c does
// (the macro engine expands it before the same assembler reads the
// compiler's output). Both give
// the same .text and .data bytes, or both fail with the same message.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <test_support/golden.hpp>

#include "asm-core/assemble.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "cc-core/lib/compile_object.hpp"
#include "fs/real_fs.hpp"
#include "support/text_escapes.hpp"

namespace cc_core {
namespace {

// What the C function around the template compiles to at -O2, less the
// template: the .s form wraps the text in the same lines.
constexpr std::string_view kHead = "    TEXT\n    xdef _f\n_f:\n";
constexpr std::string_view kTail = "\n    rts\n";
constexpr std::uint32_t kHeadLines = 3;

std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0u);
  return v;
}

// The contents of an ELF32 object's named section, in hex; empty when it
// has none.
std::string section_hex(const std::vector<std::uint8_t>& o, std::string_view name) {
  const std::uint32_t shoff = be(o, 0x20, 4), shentsize = be(o, 0x2E, 2), shnum = be(o, 0x30, 2);
  const std::uint32_t strndx = be(o, 0x32, 2);
  if (shoff == 0 || strndx >= shnum) return {};
  const std::uint32_t strings = be(o, shoff + strndx * shentsize + 16, 4);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + static_cast<std::size_t>(i) * shentsize;
    std::size_t at = strings + be(o, h, 4);
    std::string n;
    while (at < o.size() && o[at] != 0) n += static_cast<char>(o[at++]);
    if (n != name || be(o, h + 4, 4) == 8) continue;  // a BSS section holds no bytes
    const std::uint32_t off = be(o, h + 16, 4), size = be(o, h + 20, 4);
    std::string hex;
    for (std::uint32_t k = 0; k < size && off + k < o.size(); ++k)
      hex += fmt::format("{}{:02x}", k % 2 == 0 && k > 0 ? " " : "", o[off + k]);
    return hex;
  }
  return {};
}

std::string bytes_of(const std::vector<std::uint8_t>& object) {
  std::string out = ".text " + section_hex(object, ".text");
  const std::string data = section_hex(object, ".data");
  if (!data.empty()) out += ", .data " + data;
  return out;
}

// A message without the expansion's lead and the file it names.
std::string bare_message(std::string m) {
  constexpr std::string_view kLead = "inline assembly expansion: ";
  if (m.starts_with(kLead)) {
    m.erase(0, kLead.size());
    const std::size_t colon = m.find(": ");
    if (colon != std::string::npos) m.erase(0, colon + 2);
  }
  return m;
}

std::string c_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// One side's outcome: its bytes, or its first error with the line of the
// text it names (counted from the text's first line).
struct Outcome {
  bool ok = false;
  std::string bytes;
  std::string message;
  std::uint32_t line = 0;
};

Outcome as_source_file(std::string_view text, const std::string& path) {
  fs::RealFs disk;
  lib::install_assembler();
  std::string source(kHead);
  source.append(text).append(kTail);
  auto object = asm_core::lib::assemble_source(source, path, lib::asm_options_from_compile_options({}),
                                               disk);
  Outcome o;
  if (object.ok()) {
    o.ok = true;
    o.bytes = bytes_of(object.value().object);
    return o;
  }
  for (const asm_core::AsmDiagnostic& d : object.error()) {
    if (!d.is_error()) continue;
    o.message = d.message;
    o.line = d.line > kHeadLines ? d.line - kHeadLines : 0;
    break;
  }
  return o;
}

// The statement stands on the C file's first line, so that an error the
// compiler reports at the statement reads as the text's first line.
Outcome as_template(std::string_view text, const std::string& path) {
  const CcContext cx = context::new_cc_context(std::make_shared<fs::RealFs>());
  CompileOptions options;
  options.opt_flags.level = 2;
  const std::string c = "void f(void) { __asm__ volatile(\"" + c_string(text) + "\"); }\n";
  Outcome o;
  auto object = lib::compile_unit_direct(c, path, options, cx);
  if (!object.ok()) {
    if (!object.error().empty()) {
      o.message = bare_message(object.error().front().message);
      o.line = object.error().front().line;
    }
    return o;
  }
  o.ok = true;
  o.bytes = bytes_of(object.value().object);
  return o;
}

// One text a line ("\n" escaped; "##" lines are comments); include files
// named by the texts lie beside the table.
std::string run_same(const test_support::GoldenCase& c) {
  std::filesystem::path s_path = c.input_path, c_path = c.input_path;
  s_path.replace_extension(".s");
  c_path.replace_extension(".c");
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##") || line.empty()) continue;
    const std::string text = test_tables::unescape(line);
    const Outcome s = as_source_file(text, s_path.string());
    const Outcome t = as_template(text, c_path.string());
    out += line + "\n";
    if (s.ok && t.ok && s.bytes == t.bytes) {
      out += "  => " + s.bytes + "\n";
    } else if (!s.ok && !t.ok && s.message == t.message && s.line == t.line) {
      out += fmt::format("  => error at line {}: {}\n", s.line, s.message);
    } else {
      ADD_FAILURE() << "the two forms part on: " << line;
      auto show = [](const Outcome& o) {
        return o.ok ? o.bytes : fmt::format("error at line {}: {}", o.line, o.message);
      };
      out += "  => the .s file: " + show(s) + "\n     the template: " + show(t) + "\n";
    }
  }
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmSame, KZ_TEST_DATA_DIR "/inline_asm_same", ".texts", run_same);

}  // namespace
}  // namespace cc_core
