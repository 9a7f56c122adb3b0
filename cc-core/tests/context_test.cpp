// The compiler context's constructors.
#include "cc-core/context.hpp"

#include <gtest/gtest.h>

#include "fs/mem_fs.hpp"

namespace cc_core {
namespace {

TEST(ContextCore, DefaultsAndFileSystemSwap) {
  const CcAmbient a = context::default_ambient();
  EXPECT_EQ(a.date, "Jan  1 2025");
  EXPECT_EQ(a.time, "00:00:00");
  EXPECT_FALSE(a.ir_audit.verify_each || a.ir_audit.remarks || a.audit_callee_saves ||
               a.frame_stats || a.g1_stats || a.be_census || a.mi_peep_dump);
  EXPECT_FALSE(a.elig_stats_path || a.comp_dir);

  auto first = fs::shared_posix_mem_fs();
  auto second = fs::shared_posix_mem_fs();
  CcContext ctx = context::new_cc_context(first);
  EXPECT_EQ(ctx.fs, first);
  EXPECT_EQ(ctx.ambient.date, "Jan  1 2025");
  // A value other than the default, set before the swap, lets the check below tell an ambient that
  // was carried over from a fresh one, whose `comp_dir` is empty.
  ctx.ambient.comp_dir = "/w";
  CcContext moved = context::with_file_system(std::move(ctx), second);
  EXPECT_EQ(moved.fs, second);
  EXPECT_EQ(moved.ambient.comp_dir, std::optional<std::string>("/w"));
  // Only the local `first` may still own the old file system here: a reference left in `ctx` or
  // `moved` would make the count 2.
  EXPECT_EQ(first.use_count(), 1);
}

}  // namespace
}  // namespace cc_core

namespace cc_core {
namespace {

TEST(ContextCore, LtoContextsDoNotShareFiles) {
  CcContext a = context::new_lto_cc_context();
  CcContext b = context::new_lto_cc_context();
  const std::uint8_t byte = 1;
  // A failed write must end the test, since `/x` would then be absent from `b` whether or not the
  // two contexts share a file system.
  ASSERT_TRUE(a.fs->write("/x", std::span<const std::uint8_t>(&byte, 1)).ok());
  EXPECT_TRUE(a.fs->exists("/x"));
  EXPECT_FALSE(b.fs->exists("/x"));
  EXPECT_EQ(a.ambient.time, "00:00:00");
  EXPECT_TRUE(context::new_real_cc_context().fs->is_real());
}

}  // namespace
}  // namespace cc_core
