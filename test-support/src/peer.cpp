#include "test_support/peer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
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

std::filesystem::path emitted_runtime(const std::string& dazo) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path bin = fs::absolute(dazo, ec);
  const auto size = fs::file_size(bin, ec);
  if (ec) return {};
  const auto stamp = fs::last_write_time(bin, ec).time_since_epoch().count();
  const fs::path root = bin.parent_path() / "test-runtime-cache";
  const fs::path dir = root / (std::to_string(size) + "-" + std::to_string(stamp));
  if (fs::exists(dir / "libintrt.a", ec)) return dir;
  fs::create_directories(root, ec);
  // One process builds while the others wait on the lock, then find it.
  const int lock = ::open((root / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  if (fs::exists(dir / "libintrt.a", ec)) return dir;
  // Built under a private name and renamed into place, so no reader sees a
  // half-written folder.
  std::string tmpl = (root / "partial_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return {};
  run_peer(dazo + " --emit-runtime " + tmpl, PeerOutput::WithErrors);
  if (!fs::exists(fs::path(tmpl) / "libintrt.a", ec)) {
    fs::remove_all(tmpl, ec);
    return {};
  }
  fs::rename(tmpl, dir, ec);
  if (ec) fs::remove_all(tmpl, ec);
  return fs::exists(dir / "libintrt.a", ec) ? dir : fs::path{};
}

bool long_runs() {
  const char* v = std::getenv("KZ_LONG_TESTS");
  return v && *v && std::string_view(v) != "0";
}

}  // namespace test_support
