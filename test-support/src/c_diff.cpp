// Differential runs of C programs under the qemu rig (see c_diff.hpp). The
// runtime archives da-zo writes with --emit-runtime and gcc's libgcc path
// are found once per process; every run works in its own scratch folder.
// A reference (gcc's build run under qemu, or the host's build run natively)
// depends only on the source and the reference's own options, not on
// da-zo's level, cpu or options: it is built and run once per process for
// each source path, text and reference options, and the runs that differ
// only in da-zo's settings share it.
#include "test_support/c_diff.hpp"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "test_support/peer.hpp"

namespace test_support {

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

struct Shared {
  std::filesystem::path runtime;
  std::string libgcc;
  bool ready = false;
};

Shared& shared(const std::string& dazo) {
  static std::once_flag once;
  static std::unique_ptr<Shared> s;
  std::call_once(once, [&] {
    s = std::make_unique<Shared>();
    s->runtime = emitted_runtime(dazo);
    s->libgcc = trimmed(run_peer("m68k-linux-gnu-gcc -m68020 -print-libgcc-file-name").output);
    s->ready = !s->runtime.empty() && std::filesystem::exists(s->libgcc);
  });
  return *s;
}

std::string describe(const RigRun& r) {
  switch (r.outcome) {
    case RigRun::Outcome::Exited: return r.output + fmt::format("exit {}\n", r.status);
    case RigRun::Outcome::BuildFailed: return "link failed: " + r.log;
    case RigRun::Outcome::TimedOut: return r.output + "timed out\n";
    case RigRun::Outcome::Crashed: return r.output + "crashed: " + r.log;
  }
  return {};
}

}  // namespace

std::filesystem::path rig_headers_dir() { return std::filesystem::path(KZ_QEMU_RIG_START).parent_path(); }

std::filesystem::path host_headers_dir() { return rig_headers_dir() / "host"; }

bool c_diff_available() { return rig_available() && have_tool("m68k-linux-gnu-gcc") && have_tool("cc"); }

namespace {

// The gcc build's run under qemu, or what stopped it.
std::optional<RigRun> gcc_reference(const Shared& s, const TempDir& dir, const std::filesystem::path& source,
                                    const CDiffBuild& build, std::string& log) {
  const std::string inc = " -I " + rig_headers_dir().string() + " ";
  const std::string g = dir.file("gcc.o").string();
  PeerRun gc = run_peer("m68k-linux-gnu-gcc -m68020 -O1 -w -ffreestanding -nostdlib -fno-builtin -c" + inc +
                            build.gcc_options + " " + source.string() + " -o " + g,
                        PeerOutput::WithErrors);
  if (gc.status != 0) {
    log = "gcc: " + gc.output;
    return std::nullopt;
  }
  RigProgram ref;
  ref.cpu = "m68020";
  ref.inputs.push_back(RigInput::object(slurp(g), "gcc.o"));
  ref.inputs.push_back(RigInput::archive(slurp(s.libgcc), "libgcc.a"));
  if (build.hang_limit_seconds > 0) ref.time_limit_seconds = build.hang_limit_seconds;
  return run_on_qemu(ref);
}

// The host's build, run natively: its output and exit status in the form
// describe() gives a rig run; `exited` tells whether it ended by itself.
std::optional<std::string> host_reference(const TempDir& dir, const std::filesystem::path& source,
                                          const CDiffBuild& build, std::string& log, bool& exited) {
  const std::string exe = dir.file("host.elf").string();
  PeerRun hc = run_peer("cc -O1 -w -fno-builtin -ffp-contract=off -DRIG_HOST -I " + host_headers_dir().string() + " " +
                            build.host_options + " " + source.string() + " -o " + exe,
                        PeerOutput::WithErrors);
  if (hc.status != 0) {
    log = "host cc: " + hc.output;
    return std::nullopt;
  }
  PeerRun r = run_peer("timeout 20 " + exe);
  exited = r.status >= 0 && r.status < 124;
  return r.output + fmt::format("exit {}\n", r.status);
}

// A reference's outcome: its output and "exit N", whether it ran to its
// exit, or why it could not be built (`built` false, `log`).
struct Reference {
  bool built = false;
  std::string text;
  bool exited = false;
  bool timed_out = false;
  std::string log;
};

Reference build_reference(const Shared& s, const TempDir& dir, const std::filesystem::path& source,
                          const CDiffBuild& build) {
  Reference ref;
  if (build.host_reference) {
    auto h = host_reference(dir, source, build, ref.log, ref.exited);
    if (!h) return ref;
    ref.text = *h;
  } else {
    auto g = gcc_reference(s, dir, source, build, ref.log);
    if (!g) return ref;
    ref.text = describe(*g);
    ref.exited = g->outcome == RigRun::Outcome::Exited;
    ref.timed_out = g->outcome == RigRun::Outcome::TimedOut;
  }
  ref.built = true;
  return ref;
}

// The reference for the source and the build's reference options, built on
// first use. Two threads asking for the same one at once may both build it;
// the first to finish is kept (the two agree).
Reference cached_reference(const Shared& s, const TempDir& dir, const std::filesystem::path& source,
                           const CDiffBuild& build) {
  static std::mutex mutex;
  static std::map<std::string, Reference> cache;
  std::string key = source.string();
  key += '\0';
  key += slurp(source);
  key += '\0';
  key += build.host_reference ? "host:" : "gcc:";
  key += build.host_reference ? build.host_options : build.gcc_options;
  key += '\0' + std::to_string(build.hang_limit_seconds);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  Reference ref = build_reference(s, dir, source, build);
  std::lock_guard<std::mutex> lock(mutex);
  return cache.emplace(std::move(key), std::move(ref)).first->second;
}

}  // namespace

CDiffRun run_c_diff(const std::string& dazo, const std::filesystem::path& source, const CDiffBuild& build) {
  CDiffRun run;
  Shared& s = shared(dazo);
  if (!s.ready) {
    run.log = "no runtime archives from " + dazo + " --emit-runtime, or no libgcc";
    return run;
  }
  TempDir dir("kz_c_diff");
  const std::string inc = " -I " + rig_headers_dir().string() + " ";
  const std::string d = dir.file("dazo.o").string();
  const Reference ref = cached_reference(s, dir, source, build);
  if (!ref.built) {
    run.log = ref.log;
    return run;
  }
  // The float mode, unless the options already ask for the FPU.
  const std::string float_mode =
      build.options.find("--hard-float") != std::string::npos ? std::string() : build.float_mode;
  PeerRun dc = run_peer(dazo + " -q -c " + build.level + " --mcpu " + build.cpu + " " + float_mode +
                            " -DRIG_CALL=__cdecl" + inc + build.options + " " + source.string() + " -o " + d,
                        PeerOutput::WithErrors);
  if (dc.status != 0) {
    run.log = "da-zo: " + dc.output;
    return run;
  }
  RigProgram own;
  own.cpu = "m" + build.cpu;
  own.entry = "_rig_main";
  own.ld_args = {"--defsym=_rig_write_c=rig_write_c"};
  own.inputs.push_back(RigInput::object(slurp(d), "dazo.o"));
  for (const char* a : {"libintrt.a", build.fast_soft_float ? "libsoftfloat-fast.a" : "libsoftfloat-correct.a"})
    own.inputs.push_back(RigInput::archive(slurp(s.runtime / a), a));
  if (build.hang_limit_seconds > 0) own.time_limit_seconds = build.hang_limit_seconds;
  const RigRun r2 = run_on_qemu(own);
  run.reference = ref.text;
  run.output = describe(r2);
  run.ok = (ref.exited && r2.outcome == RigRun::Outcome::Exited) ||
           (build.hang_limit_seconds > 0 && ref.timed_out && r2.outcome == RigRun::Outcome::TimedOut);
  if (!run.ok) run.log = "reference: " + run.reference + "\nda-zo build: " + run.output;
  return run;
}

}  // namespace test_support
