// The driver's context over the real host, the environment readers, input
// reading and the ambient settings of one compilation.
//
// Everything here only reads the context, so worker threads may call it on
// one shared context at once.
#include "cc/driver_context.hpp"

#include <unistd.h>

#include <cerrno>

#include "atari_text/codec.hpp"
#include "env/environment.hpp"
#include "fs/input.hpp"
#include "fs/real_fs.hpp"
#include "main/utf8.hpp"
#include "process/process_host.hpp"

namespace cc {

DriverContext DriverContext::with_fs(std::shared_ptr<fs::FileSystem> f) && {
  fs = std::move(f);
  return std::move(*this);
}
DriverContext DriverContext::with_env(std::shared_ptr<env::Environment> e) && {
  env = std::move(e);
  return std::move(*this);
}
DriverContext DriverContext::with_process(std::shared_ptr<process::ProcessHost> p) && {
  process = std::move(p);
  return std::move(*this);
}

namespace context {

DriverContext new_real_context() {
  DriverContext ctx;
  ctx.fs = std::make_shared<fs::RealFs>();
  ctx.env = std::make_shared<env::RealEnvironment>();
  ctx.process = std::make_shared<process::RealProcessHost>();
  return ctx;
}

bool no_color_set(const DriverContext& ctx) { return ctx.env->is_set("NO_COLOR"); }

std::optional<std::string> text_asm_var(const DriverContext& ctx) {
  return ctx.env->var_opt("KZ_CC_TEXT_ASM");
}

std::optional<std::string> opt_flags_var(const DriverContext& ctx) {
  return ctx.env->var_opt("KZ_CC_OPT_FLAGS");
}

namespace {

// The value without Unicode white space at either end.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto c = main::decode_utf8_at(s, begin);
    if (!c.valid || !main::is_unicode_space(c.code)) break;
    begin += c.size;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const auto c = main::decode_utf8_at(s, i);
    i += c.size;
    if (!c.valid || !main::is_unicode_space(c.code)) end = i;
  }
  return s.substr(begin, end - begin);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool env_flag(const env::Environment& e, std::string_view name) {
  const auto v = e.var_opt(name);
  if (!v) return false;
  const std::string_view t = trim_unicode(*v);
  if (t.empty()) return false;
  for (std::string_view off : {"0", "no", "off", "false"})
    if (equals_ascii_nocase(t, off)) return false;
  return true;
}

cc_core::CcContext ambient_from_env(const DriverContext& ctx) {
  const env::Environment& e = *ctx.env;
  cc_core::CcContext c;
  c.fs = ctx.fs;
  auto& a = c.ambient;
  a.ir_audit.verify_each = env_flag(e, "KZ_CC_VERIFY_EACH");
  a.ir_audit.remarks = env_flag(e, "KZ_CC_PASS_REMARKS");
  a.audit_callee_saves = env_flag(e, "KZ_CC_AUDIT_CALLEE_SAVES");
  a.frame_stats = env_flag(e, "KZ_CC_FRAME_STATS");
  a.elig_stats_path = e.var_opt("KZ_CC_ELIG_STATS");
  a.g1_stats = env_flag(e, "KZ_CC_G1_STATS");
  a.be_census = env_flag(e, "KZ_CC_BE_CENSUS");
  a.mi_peep_dump = env_flag(e, "MI_PEEP_DUMP");
  if (auto dir = e.current_dir(); dir.ok()) {
    const std::string& d = *dir;
    a.comp_dir = fs::utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(d.data()), d.size()));
  }
  a.date = cc_core::kDefaultDate;
  a.time = cc_core::kDefaultTime;
  return c;
}

}  // namespace context

namespace lib {

namespace {

// "-" compared as a path: its components are exactly one "-" ("-/" counts,
// "./-" and "/-" do not).
bool is_stdin_path(std::string_view p) {
  if (p.empty() || p[0] == '/') return false;
  int count = 0;
  bool dash = false;
  std::size_t start = 0;
  while (start <= p.size()) {
    auto slash = p.find('/', start);
    if (slash == std::string_view::npos) slash = p.size();
    const auto part = p.substr(start, slash - start);
    if (!part.empty()) {
      ++count;
      dash = part == "-";
    }
    start = slash + 1;
  }
  return count == 1 && dash;
}

// The source text of the bytes in `text`: a leading UTF-8 byte-order mark
// dropped and the Atari bytes decoded, kept in place when decoding changes
// nothing.
std::string source_text(std::string text) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::span<const std::uint8_t> body = fs::without_utf8_bom({b, text.size()});
  const auto decoded = atari_text::codec::decode_atari_bytes(body);
  if (!decoded.is_view()) return std::string(decoded.text());
  text.erase(0, text.size() - body.size());
  return text;
}

}  // namespace

fs::IoResult<std::string> read_source_file(const DriverContext& ctx, const std::string& path) {
  if (is_stdin_path(path)) {
    std::string text;
    if (ctx.stdin_override) {
      text.assign(ctx.stdin_override->begin(), ctx.stdin_override->end());
    } else if (auto r = fs::read_fd_to_end(STDIN_FILENO, text); !r.ok()) {
      return base::err(std::move(r).error());
    }
    return source_text(std::move(text));
  }
  // A regular file is read straight into the text that keeps it, so that a
  // source is never held twice; anything else (a device, a pipe) is read
  // as a stream, and a directory refused, by read_input_file.
  auto text = fs::read_regular_text(*ctx.fs, path);
  if (text.ok()) return source_text(std::move(*text));
  if (text.error().kind() != fs::IoErrorKind::InvalidInput)
    return base::err(std::move(text).error());
  auto r = fs::read_input_file(*ctx.fs, path);
  if (!r.ok()) return base::err(std::move(r).error());
  const auto decoded = atari_text::codec::decode_atari_bytes(fs::without_utf8_bom(*r));
  return std::string(decoded.text());
}

}  // namespace lib
}  // namespace cc
