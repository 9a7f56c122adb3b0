// Running TOS programs in Hatari's TOS-less mode. The program is written to
// a scratch folder (Hatari's GEMDOS drive C:), Hatari runs it with video and
// sound off and fast-forward on, and its two streams come back: the
// program's Fwrite(1) output on standard output, NatFeats messages (the
// shim's marker) and Hatari's own log on the error stream.
#include "test_support/tos_runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstring>

namespace test_support {
namespace {

const char* const kGnuLdScript = R"(OUTPUT_FORMAT(binary)
SECTIONS {
  .tos_header 0 : AT(0) {
    SHORT(0x601A) LONG(SIZEOF(.text)) LONG(SIZEOF(.data)) LONG(SIZEOF(.bss))
    LONG(0) LONG(0) LONG(0) SHORT(0)
  }
  .text 0x1100 : AT(28) { *(.text .text.*) . = ALIGN(2); }
  .data ADDR(.text) + SIZEOF(.text) : AT(28 + SIZEOF(.text)) {
    *(.rodata .rodata.* .data .data.* .sdata .sdata.*) . = ALIGN(2);
    __CTOR_LIST__ = .; LONG(0)
  }
  .tos_fixups : AT(28 + SIZEOF(.text) + SIZEOF(.data)) { LONG(0) }
  .bss ADDR(.data) + SIZEOF(.data) (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* COMMON) . = ALIGN(2); }
  /DISCARD/ : { *(.comment) *(.note.*) *(.debug*) }
}
)";

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Eight hex digits at text[at], or nothing.
std::optional<std::uint32_t> hex8(const std::string& text, std::size_t at) {
  if (at + 8 > text.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < at + 8; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

// The shim's marker: "@@tos-runner exit X@@", "... exception V pc P@@",
// "... unanswered T F@@", each number in eight hex digits.
std::optional<TosOutcome> read_marker(const std::string& errors) {
  const std::string tag = "@@tos-runner ";
  for (std::size_t at = errors.find(tag); at != std::string::npos; at = errors.find(tag, at + 1)) {
    const std::size_t w = at + tag.size();
    TosOutcome o;
    auto word = [&](const char* name) { return errors.compare(w, std::strlen(name), name) == 0; };
    if (word("exit ")) {
      auto code = hex8(errors, w + 5);
      if (!code) continue;
      o.kind = TosOutcome::Kind::Exit;
      o.exit_code = static_cast<std::int32_t>(*code);
      return o;
    }
    if (word("exception ")) {
      auto v = hex8(errors, w + 10);
      auto pc = hex8(errors, w + 22);
      if (!v || !pc) continue;
      o.kind = TosOutcome::Kind::Exception;
      o.vector = *v;
      o.pc = *pc;
      return o;
    }
    if (word("unanswered ")) {
      auto t = hex8(errors, w + 11);
      auto f = hex8(errors, w + 20);
      if (!t || !f) continue;
      o.kind = TosOutcome::Kind::Unanswered;
      o.trap = *t;
      o.function = *f;
      return o;
    }
  }
  return std::nullopt;
}

// Hatari's own word for a GEMDOS call it cannot answer without a TOS:
// "GEMDOS 0x01 Cconin at PC 0x110E unsupported in test mode".
std::optional<TosOutcome> read_unsupported(const std::string& errors) {
  const std::size_t end = errors.find(" unsupported in test mode");
  if (end == std::string::npos) return std::nullopt;
  const std::size_t at = errors.rfind("GEMDOS 0x", end);
  if (at == std::string::npos) return std::nullopt;
  TosOutcome o;
  o.kind = TosOutcome::Kind::Unanswered;
  o.trap = 1;
  o.function = static_cast<std::uint32_t>(std::strtoul(errors.c_str() + at + 9, nullptr, 16));
  return o;
}

TosOutcome read_outcome(int status, const std::string& errors) {
  if (auto o = read_marker(errors)) return *o;
  if (auto o = read_unsupported(errors)) return *o;
  TosOutcome o;
  if (status == 0) {
    o.kind = TosOutcome::Kind::Hang;
    return o;
  }
  o.kind = TosOutcome::Kind::EmulatorFailure;
  // The last lines that are not Hatari's information messages.
  std::string detail;
  std::size_t start = 0;
  while (start < errors.size()) {
    std::size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(start, end - start);
    if (!line.empty() && line.rfind("INFO", 0) != 0) detail += (detail.empty() ? "" : "; ") + line;
    start = end + 1;
  }
  o.detail = fmt::format("status {}{}{}", status, detail.empty() ? "" : ": ", detail);
  return o;
}

// The shim's argument area: its marker, then the 128-byte command tail, the
// 512-byte environment and the 256 bytes of console lines.
constexpr std::string_view kArgsMarker{"@@tos-runner args@@\0", 20};
constexpr std::size_t kTailBytes = 128, kEnvBytes = 512, kConsoleBytes = 256;

// Writes the command tail and the environment into the image's argument
// area; an error text when they do not fit or the image has no such area.
std::optional<std::string> put_arguments(std::vector<std::uint8_t>& image, const TosRunOptions& options) {
  if (options.command_tail.size() > 126) return "command tail longer than 126 characters";
  std::string env;
  for (const auto& e : options.environment) env += e + '\0';
  env += '\0';
  if (env.size() > kEnvBytes) return "environment longer than 511 bytes";
  if (options.console_input.size() >= kConsoleBytes) return "console lines longer than 255 bytes";
  auto at = std::search(image.begin(), image.end(), kArgsMarker.begin(), kArgsMarker.end());
  const std::size_t area = kTailBytes + kEnvBytes + kConsoleBytes;
  if (at == image.end() || image.end() - at < static_cast<std::ptrdiff_t>(kArgsMarker.size() + area))
    return "the image has no shim argument area";
  auto tail = at + static_cast<std::ptrdiff_t>(kArgsMarker.size());
  std::fill(tail, tail + area, 0);
  *tail = static_cast<std::uint8_t>(options.command_tail.size());
  std::copy(options.command_tail.begin(), options.command_tail.end(), tail + 1);
  std::copy(env.begin(), env.end(), tail + kTailBytes);
  std::copy(options.console_input.begin(), options.console_input.end(), tail + kTailBytes + kEnvBytes);
  return std::nullopt;
}

}  // namespace

std::string TosOutcome::text() const {
  switch (kind) {
    case Kind::Exit:
      return fmt::format("exit {}", exit_code);
    case Kind::Exception:
      return fmt::format("exception {} pc {:#010x}", vector, pc);
    case Kind::Unanswered:
      return fmt::format("unanswered trap {} function {}", trap, function);
    case Kind::Hang:
      return "hang";
    case Kind::EmulatorFailure:
      return "emulator failure: " + detail;
  }
  return {};
}

bool have_tos_runner() {
  return have_tool("hatari") && have_tool("m68k-linux-gnu-as") && have_tool("m68k-linux-gnu-ld");
}

std::filesystem::path tos_shim_source() { return KZ_TOS_SHIM_SOURCE; }

std::optional<std::filesystem::path> assemble_tos_shim(const TempDir& dir, std::string* why) {
  const auto object = dir.file("tos_shim.o");
  auto run = run_peer("m68k-linux-gnu-as -m68000 -o " + quote(object.string()) + " " +
                          quote(tos_shim_source().string()),
                      PeerOutput::WithErrors);
  if (run.status != 0) {
    if (why) *why = run.output;
    return std::nullopt;
  }
  return object;
}

std::optional<std::vector<std::uint8_t>> link_tos_with_gnu_ld(const TempDir& dir,
                                                              const std::vector<std::string>& inputs,
                                                              std::string* why) {
  auto shim = assemble_tos_shim(dir, why);
  if (!shim) return std::nullopt;
  const std::string script = dir.write("tos_gnu.ld", std::string_view(kGnuLdScript));
  const auto out = dir.file("gnu_linked.tos");
  std::string command = "m68k-linux-gnu-ld -T " + quote(script) + " -e __tos_shim_start -o " +
                        quote(out.string()) + " " + quote(shim->string());
  for (const auto& in : inputs) command += " " + quote(in);
  auto run = run_peer(command, PeerOutput::WithErrors);
  if (run.status != 0) {
    if (why) *why = run.output;
    return std::nullopt;
  }
  std::string bytes = dir.read("gnu_linked.tos");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TosRun run_tos(const std::vector<std::uint8_t>& image, const TosRunOptions& options) {
  TosRun r;
  if (image.size() < 28 || image[0] != 0x60 || image[1] != 0x1A) {
    // Hatari would start no program and wait out the frames.
    r.outcome.detail = "not a TOS program";
    return r;
  }
  std::vector<std::uint8_t> program = image;
  if (!options.command_tail.empty() || !options.environment.empty() || !options.console_input.empty())
    if (auto why = put_arguments(program, options)) {
      r.outcome.detail = *why;
      return r;
    }
  TempDir dir("kz_tos_run");
  dir.write("PROGRAM.TOS", program);
  std::string command = "cd " + quote(dir.path().string()) + " && HOME=" + quote(dir.path().string()) +
                        " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 hatari"
                        " --tos none --natfeats on --sound off --fast-forward on --confirm-quit off"
                        " --log-level error --run-vbls " + std::to_string(options.vbls) +
                        " --machine " + options.machine;
  if (options.cpu_level != 0) command += " --cpulevel " + std::to_string(options.cpu_level);
  if (options.fpu) command += " --fpu 68882";
  for (const auto& e : options.extra) command += " " + e;
  command += " PROGRAM.TOS >stdout.txt 2>stderr.txt";
  const int status = run_peer(command).status;
  r.output = dir.read("stdout.txt");
  const std::string errors = dir.read("stderr.txt");
  r.outcome = read_outcome(status, errors);
  if (status == 124 && r.outcome.kind != TosOutcome::Kind::Exit)
    r.outcome = {TosOutcome::Kind::EmulatorFailure, 0, 0, 0, 0, 0, "timed out"};
  return r;
}

}  // namespace test_support
