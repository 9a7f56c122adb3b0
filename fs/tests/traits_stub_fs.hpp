// A FileSystem for tests that records what it is asked and refuses
// everything else with Unsupported, so a test can watch one routine's calls.
#pragma once

#include <string>
#include <vector>

#include "fs/file_system.hpp"

namespace fs::testing {

// Calls that removing or moving an artefact needs are logged and succeed by default. open is
// logged but still refused, and the other operations that return a result fail without a log
// entry.
class StubFs : public FileSystem {
 public:
  // Entries are added before the outcome is decided, so failed calls appear too, in the order they
  // were made.
  std::vector<std::string> calls;
  // While set, every rename fails with a copy of this error; it is not used up by one call.
  std::optional<IoError> rename_error;
  // Applies to remove_temp_artefact alone; remove_file and remove_dir_all succeed regardless.
  std::optional<IoError> remove_error;

  static IoError refused() { return IoError(IoErrorKind::Unsupported, "stub"); }

  // This name appears in the Debug text of an in-memory artefact, which some tests compare word
  // for word.
  std::string debug() const override { return "StubFs"; }
  bool is_real() const override { return false; }
  IoResult<Bytes> read(const std::string&) override { return base::err(refused()); }
  IoResult<std::string> read_to_string(const std::string&) override { return base::err(refused()); }
  IoResult<void> write(const std::string&, std::span<const std::uint8_t>) override {
    return base::err(refused());
  }
  IoResult<std::uint64_t> copy(const std::string&, const std::string&) override {
    return base::err(refused());
  }
  IoResult<void> rename(const std::string& from, const std::string& to) override {
    calls.push_back("rename " + from + " " + to);
    if (rename_error) return base::err(*rename_error);
    return base::ok;
  }
  // Nothing is stored, so removal succeeds for paths that never existed, and as often as it is
  // asked.
  IoResult<void> remove_file(const std::string& p) override {
    calls.push_back("remove_file " + p);
    return base::ok;
  }
  IoResult<void> remove_dir(const std::string&) override { return base::err(refused()); }
  IoResult<void> remove_dir_all(const std::string& p) override {
    calls.push_back("remove_dir_all " + p);
    return base::ok;
  }
  IoResult<void> create_dir(const std::string&) override { return base::err(refused()); }
  IoResult<void> create_dir_all(const std::string&) override { return base::err(refused()); }
  bool exists(const std::string&) override { return false; }
  IoResult<FsMetadata> metadata(const std::string&) override { return base::err(refused()); }
  IoResult<FsMetadata> symlink_metadata(const std::string&) override {
    return base::err(refused());
  }
  IoResult<void> set_permissions(const std::string&, std::uint32_t, bool) override {
    return base::err(refused());
  }
  IoResult<std::vector<DirEntry>> read_dir(const std::string&) override {
    return base::err(refused());
  }
  IoResult<std::string> canonicalize(const std::string&) override { return base::err(refused()); }
  IoResult<DosAttributes> dos_attributes(const std::string&) override {
    return base::err(refused());
  }
  IoResult<void> set_dos_attributes(const std::string&, const DosAttributes&) override {
    return base::err(refused());
  }
  IoResult<void> symlink_file(const std::string&, const std::string&) override {
    return base::err(refused());
  }
  IoResult<void> symlink_dir(const std::string&, const std::string&) override {
    return base::err(refused());
  }
  IoResult<std::string> read_link(const std::string&) override { return base::err(refused()); }
  IoResult<void> hard_link(const std::string&, const std::string&) override {
    return base::err(refused());
  }
  // Logs the options in their Debug form, which is how a test sees what create and open_read ask
  // for. The refusal spares the stub a file handle.
  IoResult<std::unique_ptr<FileHandle>> open(const std::string& p, const OpenOptions& o) override {
    calls.push_back("open " + p + " " + debug_of(o));
    return base::err(refused());
  }
  std::string temp_dir() const override { return "/tmp"; }
  IoResult<TempFileGuard> create_temp_file(const TempSpec&) override {
    return base::err(refused());
  }
  IoResult<TempDirGuard> create_temp_dir(const TempSpec&) override { return base::err(refused()); }
  // Without a set error, the base class does the work and calls back into remove_file or
  // remove_dir_all, so one request leaves two entries. The qualified call is needed: an
  // unqualified one would come back here without end. With remove_error set, the log stops at the
  // first entry.
  IoResult<void> remove_temp_artefact(const std::string& path, TempKind kind,
                                      bool fault_checks) override {
    calls.push_back(fmt::format("remove_temp_artefact {} {} {}", path, name(kind),
                                fault_checks ? "checked" : "unchecked"));
    if (remove_error) return base::err(*remove_error);
    return FileSystem::remove_temp_artefact(path, kind, fault_checks);
  }

 private:
  // Inside the class the member debug() hides the free functions of that name, so the namespace
  // has to be written out.
  static std::string debug_of(const OpenOptions& o) { return fs::debug(o); }
};

}  // namespace fs::testing
