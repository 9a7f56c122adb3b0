// Peer tools for tests and benchmarks: GNU binutils, readelf, the
// program's own tools built beside the tests. A peer is run through the
// shell with popen, so a command line may carry redirections and pipes;
// what it writes on its standard output comes back with its exit status.
// Scratch files for a peer live in a TempDir, removed with its contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct PeerRun {
  int status = -1;     // exit status; -1 when it could not start or did not exit
  std::string output;  // standard output (add " 2>&1" for the error stream too)
};

enum class PeerOutput : std::uint8_t {
  Stdout,      // the standard output alone
  WithErrors,  // the error stream too, interleaved: " 2>&1" is appended, so
               // it applies to the last command of a list or pipeline
};

// Runs a shell command line and collects its output.
PeerRun run_peer(const std::string& command, PeerOutput streams = PeerOutput::Stdout);

// Runs a shell command line and hands its standard output to `chunk` in
// chunks as it arrives, for outputs too large to hold. Returns the exit
// status as run_peer does.
int run_peer_streaming(const std::string& command,
                       const std::function<void(std::string_view)>& chunk);

// Whether the shell finds a command of this name.
bool have_tool(std::string_view name);

// A fresh directory below the system's temporary directory, named from
// the prefix, that is removed with everything in it at destruction.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kz_peer");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  // Writes the bytes to a file of the directory and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;
  std::string write(std::string_view name, const std::vector<std::uint8_t>& bytes) const;
  // A file's bytes; an unreadable file gives an empty text.
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The folder `dazo --emit-runtime` wrote for this very binary. Test processes
// share it: the first to ask builds it beside the binary (keyed by the
// binary's size and modification time) and later ones reuse it, so a suite
// of many small processes pays for the runtime once. Empty when the build
// wrote nothing.
std::filesystem::path emitted_runtime(const std::string& dazo);

// Whether the long differential matrices run whole (KZ_LONG_TESTS set and not
// "0"). Without it each keeps the fixed slice its test names, so a default
// run of the suite stays short.
bool long_runs();

}  // namespace test_support
