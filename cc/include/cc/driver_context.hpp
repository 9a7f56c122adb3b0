// The driver's context: shared handles to the three host interfaces a run
// uses (file system, environment, process host) and optional bytes served as
// standard input for the input "-".
//
// The entry builds it over the real host; tests build it over MemFs and the
// mocks, so a whole run can happen without touching the host. After
// construction nothing writes it, so worker threads share it without a lock;
// the handles' counts are atomic. The small services built on it (input
// reading, the ambient settings of one compilation, the environment
// readers) are here too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/context.hpp"
#include "fs/file_system.hpp"

namespace env {
class Environment;
}
namespace process {
class ProcessHost;
}

namespace cc {

struct DriverContext {
  std::optional<std::vector<std::uint8_t>> stdin_override;
  std::shared_ptr<fs::FileSystem> fs;
  std::shared_ptr<env::Environment> env;
  std::shared_ptr<process::ProcessHost> process;

  // The context with one handle replaced (the old one released), for chaining.
  DriverContext with_fs(std::shared_ptr<fs::FileSystem> f) &&;
  DriverContext with_env(std::shared_ptr<env::Environment> e) &&;
  DriverContext with_process(std::shared_ptr<process::ProcessHost> p) &&;
};

namespace context {

// RealFs, the real environment and the real process host.
DriverContext new_real_context();
// An empty Posix MemFs, the mock environment's default profile and a mock
// process host: touches nothing of the host.
DriverContext new_mock_context();
// The given file system and environment with a fresh mock process host.
DriverContext new_context_with_mock_process(std::shared_ptr<fs::FileSystem> f,
                                            std::shared_ptr<env::Environment> e);

// NO_COLOR is present (any value, the empty one too).
bool no_color_set(const DriverContext& ctx);
// KZ_CC_TEXT_ASM and KZ_CC_OPT_FLAGS as text; nothing when unset or not UTF-8.
std::optional<std::string> text_asm_var(const DriverContext& ctx);
std::optional<std::string> opt_flags_var(const DriverContext& ctx);
// An on/off switch: off when unset, empty, "0", "no", "off" or "false"
// (ASCII case ignored, white space around ignored), on otherwise.
bool env_flag(const env::Environment& e, std::string_view name);
// The compiler core's context for one compilation, its ambient settings
// read from the environment; shares the driver's file system. Never fails.
cc_core::CcContext ambient_from_env(const DriverContext& ctx);

}  // namespace context

namespace lib {

// An input read whole and decoded with the Atari text codec. "-" (compared
// as a path) is standard input, or stdin_override when present.
fs::IoResult<std::string> read_source_file(const DriverContext& ctx, const std::string& path);

}  // namespace lib
}  // namespace cc
