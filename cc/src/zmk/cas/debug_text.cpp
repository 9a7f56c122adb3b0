// The records' one-line texts, field by field in the records' order.
#include "zmk/cas/debug_text.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace cc::cas {
namespace {

// Renders a settings record as one line of text that is the same whenever the field values are the
// same. debug_text starts a Fields with the type name and calls one typed method per field; each
// formats its value and hands it to add, which appends to the shared buffer, and finish closes the
// text. The calls must come in the records' order, since the buffer is only ever appended to.
// Texts pass through debug_quoted, which the manifest code uses for file actions as well.
class Fields {
 public:
  explicit Fields(std::string_view type) : out_(std::string(type) + " { ") {}

  void text(std::string_view name, std::string_view v) { add(name, debug_quoted(v)); }
  void flag(std::string_view name, bool v) { add(name, v ? "true" : "false"); }
  // An absent text gives a bare None and a present one is quoted, so a setting whose text is
  // "None" renders as Some("None") and stays distinct.
  void opt_text(std::string_view name, const std::optional<std::string>& v) {
    add(name, v ? "Some(" + debug_quoted(*v) + ")" : "None");
  }
  void opt_flag(std::string_view name, const std::optional<bool>& v) {
    add(name, v ? std::string("Some(") + (*v ? "true" : "false") + ")" : "None");
  }
  void opt_u32(std::string_view name, const std::optional<std::uint32_t>& v) {
    add(name, v ? fmt::format("Some({})", *v) : "None");
  }
  void list(std::string_view name, const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + debug_quoted(v[i]);
    add(name, s + "]");
  }
  std::string finish() { return out_ + " }"; }

 private:
  // The separator goes before each field but the first, so finish has no trailing comma to remove.
  void add(std::string_view name, std::string_view value) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += fmt::format("{}: {}", name, value);
  }
  std::string out_;
  bool first_ = true;
};

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass the test for
    // control characters below; as unsigned it is copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// target_config_digest hashes this text, so a setting must have a line here for its change to make
// a target stale. Renaming or moving a line changes the digest of every target.
std::string debug_text(const zmk::EffectiveSettings& s) {
  Fields f("EffectiveSettings");
  f.text("cpu", s.cpu);
  f.opt_text("fpu", s.fpu);
  f.opt_text("std_mode", s.std_mode);
  f.opt_text("dialect", s.dialect);
  f.opt_text("asm_dialect", s.asm_dialect);
  f.opt_text("opt", s.opt);
  f.opt_flag("opt_size", s.opt_size);
  f.opt_text("opt_size_list", s.opt_size_list);
  f.opt_flag("lto", s.lto);
  f.opt_flag("common", s.common);
  f.opt_flag("hosted", s.hosted);
  f.flag("debug", s.debug);
  f.flag("vice_labels", s.vice_labels);
  f.flag("small_data", s.small_data);
  f.flag("short_int", s.short_int);
  f.flag("unsigned_char", s.unsigned_char);
  f.flag("fastcall", s.fastcall);
  f.opt_flag("frame_pointer", s.frame_pointer);
  f.opt_flag("strict_aliasing", s.strict_aliasing);
  f.opt_text("soft_float", s.soft_float);
  f.opt_u32("stack_size", s.stack_size);
  f.list("prg_flags", s.prg_flags);
  f.flag("nostartfiles", s.nostartfiles);
  f.flag("nodefaultlibs", s.nodefaultlibs);
  f.flag("nolibc", s.nolibc);
  f.flag("nostdinc", s.nostdinc);
  f.flag("strip", s.strip);
  f.flag("relocatable", s.relocatable);
  f.opt_text("linker_script", s.linker_script);
  f.opt_text("map_file", s.map_file);
  f.list("defines", s.defines);
  f.list("includes", s.includes);
  f.list("sys_includes", s.sys_includes);
  f.list("quote_includes", s.quote_includes);
  f.list("idirafter_includes", s.idirafter_includes);
  f.list("force_includes", s.force_includes);
  f.list("warnings", s.warnings);
  f.list("cflags", s.cflags);
  f.list("ppflags", s.ppflags);
  f.list("asflags", s.asflags);
  f.list("ldflags", s.ldflags);
  f.list("arflags", s.arflags);
  f.list("lib_dirs", s.lib_dirs);
  f.list("libs", s.libs);
  f.list("objects", s.objects);
  f.opt_text("compiler", s.compiler);
  f.opt_text("archiver", s.archiver);
  f.opt_text("linker", s.linker);
  return f.finish();
}

}  // namespace cc::cas
