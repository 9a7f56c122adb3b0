// The context a compilation runs against, apart from its options.
//
// A CcContext pairs the file system the compiler reads headers from and
// writes dumps to with the ambient settings that do not come from the
// command line: the audit and statistics switches of the environment, the
// compilation directory and the fixed values of __DATE__ and __TIME__. The
// date and time never come from a clock, so two compilations of one input
// give the same bytes. A context is read-only while a compilation runs and
// may be shared by several compilations on several threads.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace fs {
class FileSystem;
}

namespace cc_core {

// The IR audit switches read by the pipelines' after-pass hooks.
struct IrAuditOptions {
  bool verify_each = false;  // KZ_CC_VERIFY_EACH: verify the IR after every step
  bool remarks = false;      // KZ_CC_PASS_REMARKS: record a remark per step
};

inline constexpr const char* kDefaultDate = "Jan  1 2025";
inline constexpr const char* kDefaultTime = "00:00:00";

struct CcAmbient {
  IrAuditOptions ir_audit;
  bool audit_callee_saves = false;             // KZ_CC_AUDIT_CALLEE_SAVES
  bool frame_stats = false;                    // KZ_CC_FRAME_STATS
  std::optional<std::string> elig_stats_path;  // KZ_CC_ELIG_STATS, as text
  bool g1_stats = false;                       // KZ_CC_G1_STATS
  bool be_census = false;                      // KZ_CC_BE_CENSUS
  bool mi_peep_dump = false;                   // MI_PEEP_DUMP
  std::optional<std::string> comp_dir;         // current directory, when known
  std::string date = kDefaultDate;             // expansion of __DATE__
  std::string time = kDefaultTime;             // expansion of __TIME__
};

struct CcContext {
  std::shared_ptr<fs::FileSystem> fs;
  CcAmbient ambient;
};

namespace context {

// Every switch off, no paths, the fixed date and time.
CcAmbient default_ambient();
// The given file system with the default ambient settings.
CcContext new_cc_context(std::shared_ptr<fs::FileSystem> fs);
// The host file system with the default ambient settings.
CcContext new_real_cc_context();
// A fresh, empty in-memory (Posix) file system with the default settings:
// the scratch context of a stand-alone link-time pipeline.
CcContext new_lto_cc_context();
// The context with its file system replaced; the old handle is released.
CcContext with_file_system(CcContext ctx, std::shared_ptr<fs::FileSystem> fs);

}  // namespace context
}  // namespace cc_core
