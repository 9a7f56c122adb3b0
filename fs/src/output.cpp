// Whole-or-nothing output files and the same-file test.
//
// The temporary lives in the target's own directory, so the final rename
// never crosses a device and is atomic: a reader sees the old file or the
// new one, never a part of either. The host side creates the temporary with
// the mode a fresh output gets and copies the mode of a file it replaces.
#include "fs/output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "fs/path.hpp"
#include "fs/temp.hpp"

namespace fs {

namespace {

// What an existing target is, as far as the way of writing it goes.
struct TargetState {
  bool exists = false;
  bool regular = true;   // false for a directory, a device, a FIFO, a socket
  bool writable = true;  // an in-place write would be allowed
  std::optional<std::uint32_t> host_mode;  // the permission bits on the host
};

TargetState target_state(FileSystem& fs, const std::string& target) {
  TargetState s;
  if (fs.is_real()) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.writable = ::access(target.c_str(), W_OK) == 0;
    s.host_mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    return s;
  }
  auto m = fs.metadata(target);
  if (!m.ok()) return s;
  s.exists = true;
  s.regular = m->is_file();
  s.writable = !m->readonly;
  return s;
}

}  // namespace

IoResult<void> replace_file(FileSystem& fs, const std::string& path,
                            std::span<const std::uint8_t> bytes) {
  std::string target = path;
  if (auto lm = fs.symlink_metadata(path); lm.ok() && lm->is_symlink()) {
    // A dangling link has no file to replace; the link itself is replaced.
    if (auto resolved = fs.canonicalize(path); resolved.ok()) target = *resolved;
  }
  const TargetState state = target_state(fs, target);
  // Writing in place gives the file system's own answer: a device takes the
  // bytes, a directory or a write-protected file refuses them unchanged.
  if (state.exists && (!state.regular || !state.writable)) return fs.write(target, bytes);

  const std::optional<std::string> name = path_file_name(target);
  if (!name) return fs.write(target, bytes);
  TempSpec spec;
  spec.hint = "." + *name + ".";
  spec.suffix = ".tmp";
  spec.parent = path_parent(target).value_or(".");

  auto guard = fs.is_real() ? create_host_output_temp_file(spec) : fs.create_temp_file(spec);
  if (!guard.ok()) return base::err(std::move(guard).error());
  if (state.host_mode) (void)::chmod(guard->path().c_str(), *state.host_mode);
  // On a failed write the guard removes the temporary when it goes.
  if (auto w = fs.write(guard->path(), bytes); !w.ok()) return w;
  auto moved = guard->persist(target);
  if (!moved.ok()) return base::err(std::move(moved).error());
  return base::ok;
}

IoResult<void> replace_file(FileSystem& fs, const std::string& path, std::string_view text) {
  return replace_file(fs, path,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool same_existing_file(FileSystem& fs, const std::string& a, const std::string& b) {
  auto ma = fs.metadata(a);
  auto mb = fs.metadata(b);
  if (!ma.ok() || !mb.ok()) return false;
  if (fs.is_real() && ma->ino != 0 && mb->ino != 0) {
    return ma->dev == mb->dev && ma->ino == mb->ino;
  }
  auto ca = fs.canonicalize(a);
  auto cb = fs.canonicalize(b);
  return ca.ok() && cb.ok() && *ca == *cb;
}

}  // namespace fs
