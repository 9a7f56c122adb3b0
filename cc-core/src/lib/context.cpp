// Constructors of the compiler context.
//
// The core's own constructors never look at the environment: they give the
// default ambient settings, so a context made here compiles the same way on
// every host and at every hour.
#include "cc-core/context.hpp"

#include <utility>

#include "fs/mem_fs.hpp"
#include "fs/real_fs.hpp"

namespace cc_core::context {

CcAmbient default_ambient() {
  return CcAmbient{};
}

CcContext new_cc_context(std::shared_ptr<fs::FileSystem> fs) {
  return CcContext{std::move(fs), default_ambient()};
}

CcContext new_real_cc_context() {
  return new_cc_context(std::make_shared<fs::RealFs>());
}

CcContext new_lto_cc_context() {
  return new_cc_context(fs::shared_posix_mem_fs());
}

CcContext with_file_system(CcContext ctx, std::shared_ptr<fs::FileSystem> fs) {
  ctx.fs = std::move(fs);
  return ctx;
}

}  // namespace cc_core::context
