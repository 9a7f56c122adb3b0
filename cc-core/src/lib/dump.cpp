// Dump files, written whole or not at all.
//
// Units compiled in parallel write the same names into one directory. Each
// dump replaces its target whole (a temporary file beside it, renamed over
// it), so a reader (or a later writer) only ever sees a complete text of one
// unit, never the bytes of two units interleaved.
#include "cc-core/dump.hpp"

#include "atari_text/codec.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"

namespace cc_core::lib {
namespace {

std::string join_path(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace

void dump_file(const std::shared_ptr<fs::FileSystem>& fs, const std::optional<std::string>& dir,
               std::string_view name, std::string_view text) {
  if (!dir || !fs) return;
  (void)fs->create_dir_all(*dir);
  const std::string target = join_path(*dir, name);
  const auto bytes = atari_text::codec::encode_atari_text(text);
  (void)fs::replace_file(*fs, target, bytes.bytes());
}

}  // namespace cc_core::lib
