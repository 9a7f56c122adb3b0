#include "test_support/peer.hpp"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace test_support {

int run_peer_streaming(const std::string& command,
                       const std::function<void(std::string_view)>& chunk) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::vector<char> buf(1 << 16);
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    chunk(std::string_view(buf.data(), n));
  const int st = pclose(p);
  return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

PeerRun run_peer(const std::string& command, PeerOutput streams) {
  PeerRun r;
  r.status = run_peer_streaming(streams == PeerOutput::WithErrors ? command + " 2>&1" : command,
                                [&](std::string_view s) { r.output.append(s); });
  return r;
}

bool have_tool(std::string_view name) {
  return run_peer("command -v " + std::string(name) + " >/dev/null 2>&1").status == 0;
}

TempDir::TempDir(std::string_view prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "_XXXXXX";
  if (mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path p = path_ / name;
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string TempDir::write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
  return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support
