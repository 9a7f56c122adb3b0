// The qemu rig's build-and-run of a test program (see qemu_rig.hpp). The
// start-up is data/qemu_rig_start.s, shared with scripts/csmith-diff; it
// keeps to 68000 instructions, so the same object serves every cpu; its
// output routines collect bytes in a 4 KiB buffer and write it with one
// system call when it fills and at the exit, so that a harness printing a
// line per vector stays fast.
#include "test_support/qemu_rig.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <fmt/format.h>

#include "test_support/peer.hpp"

namespace test_support {

namespace {


std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

RigInput make_input(RigInput::Kind kind, std::string bytes, std::string name) {
  RigInput in;
  in.kind = kind;
  in.bytes = std::move(bytes);
  in.name = std::move(name);
  return in;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The start-up object of one assembler switch and entry, with what the
// assembler printed making it. A suite runs hundreds of programs through
// the rig with the same few, and assembling the start-up anew for each
// cost a shell and an assembler per run.
struct StartupObject {
  std::string bytes;
  std::string log;
};

std::mutex startup_mutex;
std::map<std::string, StartupObject> startup_objects;

const StartupObject* cached_startup(const std::string& key) {
  std::lock_guard<std::mutex> hold(startup_mutex);
  auto it = startup_objects.find(key);
  return it == startup_objects.end() ? nullptr : &it->second;
}

void remember_startup(const std::string& key, StartupObject object) {
  std::lock_guard<std::mutex> hold(startup_mutex);
  startup_objects.emplace(key, std::move(object));
}

}  // namespace

RigInput RigInput::gas(std::string text, std::string name) {
  return make_input(Kind::GasSource, std::move(text), std::move(name));
}
RigInput RigInput::object(const std::vector<std::uint8_t>& bytes, std::string name) {
  return make_input(Kind::Object, as_text(bytes), std::move(name));
}
RigInput RigInput::object(std::string bytes, std::string name) {
  return make_input(Kind::Object, std::move(bytes), std::move(name));
}
RigInput RigInput::archive(const std::vector<std::uint8_t>& bytes, std::string name) {
  return make_input(Kind::Archive, as_text(bytes), std::move(name));
}
RigInput RigInput::archive(std::string bytes, std::string name) {
  return make_input(Kind::Archive, std::move(bytes), std::move(name));
}

std::filesystem::path rig_startup_file() { return KZ_QEMU_RIG_START; }

std::string rig_startup_source(std::string_view entry) {
  std::ifstream in(rig_startup_file(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  const std::string_view key = "ENTRY";
  text.replace(text.find(key), key.size(), entry);
  return text;
}

bool rig_available() {
  return have_tool("qemu-m68k") && have_tool("m68k-linux-gnu-as") &&
         have_tool("m68k-linux-gnu-ld") && have_tool("timeout");
}

std::string gas_cpu_switch(std::string_view qemu_cpu) {
  if (qemu_cpu.starts_with("m680")) return "-" + std::string(qemu_cpu);
  return "-m68000";
}

RigRun run_on_qemu(const RigProgram& program) {
  RigRun run;
  TempDir dir("kz_qemu_rig");
  const std::string as = "m68k-linux-gnu-as " + gas_cpu_switch(program.cpu);
  std::string log;
  const auto assemble = [&](const std::string& source, const std::string& object) {
    const PeerRun r = run_peer(as + " -o " + shell_quote(object) + " " + shell_quote(source),
                               PeerOutput::WithErrors);
    log += r.output;
    return r.status == 0;
  };

  const std::string startup = dir.file("rig_start.o").string();
  const std::string startup_key = as + "\n" + program.entry;
  if (const StartupObject* made = cached_startup(startup_key)) {
    log += made->log;
    dir.write("rig_start.o", made->bytes);
  } else {
    if (!assemble(dir.write("rig_start.s", rig_startup_source(program.entry)), startup)) {
      run.log = std::move(log);
      return run;
    }
    remember_startup(startup_key, {dir.read("rig_start.o"), log});
  }
  std::string link = "m68k-linux-gnu-ld -static -e _start -o " +
                     shell_quote(dir.file("rig.elf").string()) + " " + shell_quote(startup);
  for (std::size_t i = 0; i < program.inputs.size(); ++i) {
    const RigInput& in = program.inputs[i];
    static constexpr const char* kSuffix[] = {".s", ".o", ".a"};
    const std::string name =
        in.name.empty() ? fmt::format("in{}{}", i, kSuffix[static_cast<int>(in.kind)]) : in.name;
    const std::string path = dir.write(fmt::format("{}_{}", i, name), in.bytes);
    if (in.kind == RigInput::Kind::GasSource) {
      const std::string object = path + ".o";
      if (!assemble(path, object)) {
        run.log = std::move(log);
        return run;
      }
      link += " " + shell_quote(object);
    } else {
      link += " " + shell_quote(path);
    }
  }
  for (const std::string& a : program.ld_args) link += " " + shell_quote(a);
  const PeerRun linked = run_peer(link, PeerOutput::WithErrors);
  log += linked.output;
  if (linked.status != 0) {
    run.log = std::move(log);
    return run;
  }

  const std::string out = dir.file("stdout.bin").string();
  const std::string err = dir.file("stderr.txt").string();
  const std::string command =
      fmt::format("timeout -k 2 {} qemu-m68k -cpu {} {} <{} >{} 2>{}; echo $?",
                  program.time_limit_seconds, shell_quote(program.cpu),
                  shell_quote(dir.file("rig.elf").string()),
                  shell_quote(dir.write("stdin.bin", program.input)), shell_quote(out),
                  shell_quote(err));
  const auto start = std::chrono::steady_clock::now();
  const PeerRun ran = run_peer(command);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.output = dir.read("stdout.bin");
  log += dir.read("stderr.txt");
  run.log = std::move(log);
  const int status = std::atoi(ran.output.c_str());
  if (status == 124 && seconds >= program.time_limit_seconds) {
    run.outcome = RigRun::Outcome::TimedOut;
  } else if (run.log.find("uncaught target signal") != std::string::npos || status >= 128) {
    run.outcome = RigRun::Outcome::Crashed;
    run.status = status;
  } else {
    run.outcome = RigRun::Outcome::Exited;
    run.status = status;
  }
  return run;
}

}  // namespace test_support
