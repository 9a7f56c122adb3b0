// The temporary-name counter of a fresh process: its first in-memory name
// for the default TempSpec is "kz-fs-0", its second "kz-fs-1". A binary of
// its own, so no other test has drawn from the counter before.
#include <gtest/gtest.h>

#include "fs/temp.hpp"

namespace fs {
namespace {

TEST(TempFirstName, FreshProcessStartsAtZero) {
  EXPECT_EQ(peek_temp_name_counter(), 0u);
  const TempSpec spec;
  EXPECT_EQ(make_temp_name(spec, false, next_temp_name_counter()).value(), "kz-fs-0");
  EXPECT_EQ(make_temp_name(spec, false, next_temp_name_counter()).value(), "kz-fs-1");
  EXPECT_EQ(peek_temp_name_counter(), 2u);
}

}  // namespace
}  // namespace fs
