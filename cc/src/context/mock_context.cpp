// Contexts that touch nothing of the host: an in-memory file system, the
// mock environment and the mock process host, so a whole run can be tested
// without files, variables or children of the real machine.
#include "cc/driver_context.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "process/mock_process_host.hpp"

namespace cc::context {

DriverContext new_mock_context() {
  DriverContext ctx;
  ctx.fs = fs::shared_posix_mem_fs();
  ctx.env = std::make_shared<env::MockEnvironment>(env::new_mock_environment());
  ctx.process = std::make_shared<process::MockProcessHost>(process::new_mock_process_host());
  return ctx;
}

DriverContext new_context_with_mock_process(std::shared_ptr<fs::FileSystem> f,
                                            std::shared_ptr<env::Environment> e) {
  DriverContext ctx;
  ctx.fs = std::move(f);
  ctx.env = std::move(e);
  ctx.process = std::make_shared<process::MockProcessHost>(process::new_mock_process_host());
  return ctx;
}

}  // namespace cc::context
