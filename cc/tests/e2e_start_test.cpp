// End-to-end start-up: the built program run as a child process, one case
// per data file. A case names the arguments, the environment, files to
// create in a fresh working directory, and where the streams go (a pipe, a
// pseudo-terminal for stderr, or a pipe whose reader is already gone). The
// expected file holds the exit status and both streams, escape bytes
// written out so colour sequences can be reviewed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/golden.hpp"

namespace {

struct Spec {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<std::pair<std::string, std::string>> files;
  bool stderr_pty = false;
  bool stdout_closed = false;
};

Spec read_spec(const std::string& text) {
  Spec s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "arg") {
      s.args.emplace_back();
    } else if (line.rfind("arg ", 0) == 0) {
      s.args.push_back(line.substr(4));
    } else if (line.rfind("env ", 0) == 0) {
      s.env.push_back(line.substr(4));
    } else if (line == "stderr pty") {
      s.stderr_pty = true;
    } else if (line == "stdout closed") {
      s.stdout_closed = true;
    } else if (line.rfind("file ", 0) == 0) {
      s.files.emplace_back(line.substr(5), "");
    } else if (line.rfind("| ", 0) == 0 && !s.files.empty()) {
      s.files.back().second += line.substr(2) + "\n";
    } else {
      ADD_FAILURE() << "bad case line: " << line;
    }
  }
  return s;
}

std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "<ESC>";
    } else if (c == '\r') {
      out += "<CR>";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Outcome {
  std::string status;
  std::string out;
  std::string err;
};

Outcome run(const Spec& spec) {
  char dir_template[] = "/tmp/kz-e2e-start-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (!dir) return {"mkdtemp failed", "", ""};
  for (const auto& [name, content] : spec.files) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << content;
  }

  int out_pipe[2];
  ::pipe(out_pipe);
  if (spec.stdout_closed) {
    // No reader exists at all, so the child's first write meets EPIPE.
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  int err_read = -1, err_write = -1;
  if (spec.stderr_pty) {
    ::openpty(&err_read, &err_write, nullptr, nullptr, nullptr);
    termios t{};
    ::tcgetattr(err_write, &t);
    ::cfmakeraw(&t);  // bytes as written: no "\n" to "\r\n"
    ::tcsetattr(err_write, TCSANOW, &t);
  } else {
    int p[2];
    ::pipe(p);
    err_read = p[0];
    err_write = p[1];
  }

  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  for (const auto& e : spec.env) env.push_back(e);
  const std::string binary = KZ_BINARY_DIR "/da-zo";
  std::vector<std::string> argv = {"da-zo"};
  for (const auto& a : spec.args) argv.push_back(a);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_write, 2);
    ::execve(binary.c_str(), cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_write);

  Outcome o;
  std::vector<pollfd> fds;
  if (out_pipe[0] >= 0) fds.push_back({out_pipe[0], POLLIN, 0});
  fds.push_back({err_read, POLLIN, 0});
  while (!fds.empty()) {
    ::poll(fds.data(), fds.size(), 10000);
    for (std::size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (fds[i].fd == err_read ? o.err : o.out).append(buf, static_cast<std::size_t>(n));
        ++i;
      } else {
        // End of a pipe, or EIO once the pseudo-terminal's other side closed.
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WTERMSIG(status));
  std::filesystem::remove_all(dir);
  return o;
}

std::string run_e2e_start_case(const test_support::GoldenCase& c) {
  const Outcome o = run(read_spec(c.input));
  return o.status + "\n--- stdout\n" + visible(o.out) + "--- stderr\n" + visible(o.err);
}

KZ_GOLDEN_SUITE(E2eStart, KZ_TEST_DATA_DIR "/e2e_start", ".case", run_e2e_start_case);

}  // namespace
