// The driver's option validation end to end: the built program runs as a
// child in a fresh working directory, one case per data file. A case lists
// the arguments ("arg ..."), environment settings ("env NAME=VALUE") and
// files to create ("file NAME"). The expected text holds the exit status,
// both streams and the working directory's listing afterwards, so a case
// shows that a refused command line wrote nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support/golden.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

struct Spec {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<std::string> files;
};

Spec read_spec(const std::string& text) {
  Spec s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("arg ", 0) == 0) {
      s.args.push_back(line.substr(4));
    } else if (line.rfind("env ", 0) == 0) {
      s.env.push_back(line.substr(4));
    } else if (line.rfind("file ", 0) == 0) {
      s.files.push_back(line.substr(5));
    } else {
      ADD_FAILURE() << "bad case line: " << line;
    }
  }
  return s;
}

std::string slurp(const stdfs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string run_case(const test_support::GoldenCase& c) {
  const Spec spec = read_spec(c.input);
  const stdfs::path root =
      stdfs::temp_directory_path() / ("kz-e2e-driver-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(std::hash<std::string>{}(c.name)));
  stdfs::remove_all(root);
  const stdfs::path work = root / "work";
  stdfs::create_directories(work);
  for (const std::string& f : spec.files) std::ofstream(work / f) << "int x;\n";

  std::vector<std::string> argv_s = {KZ_BINARY_DIR "/da-zo"};
  argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("KZ_", 0) == 0 || v.rfind("NO_COLOR=", 0) == 0) continue;
    env_s.push_back(v);
  }
  env_s.push_back("NO_COLOR=1");
  env_s.insert(env_s.end(), spec.env.begin(), spec.env.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out_path = (root / "stdout").string(), err_path = (root / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "spawn failed\n";
  int status = 0;
  waitpid(pid, &status, 0);

  std::vector<std::string> listing;
  for (const auto& e : stdfs::directory_iterator(work)) listing.push_back(e.path().filename());
  std::sort(listing.begin(), listing.end());
  std::string result = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status));
  result += "\n--- stderr\n" + slurp(err_path) + "--- stdout\n" + slurp(out_path) + "--- files\n";
  for (const auto& f : listing) result += f + "\n";
  // The working directory is a fresh name each run; messages that name a
  // file in it show it as WORK.
  const std::string dir = work.string();
  for (std::size_t at = result.find(dir); at != std::string::npos; at = result.find(dir, at))
    result.replace(at, dir.size(), "WORK");
  stdfs::remove_all(root);
  return result;
}

KZ_GOLDEN_SUITE(E2eDriver, KZ_TEST_DATA_DIR "/e2e_driver", ".case", run_case);

}  // namespace
