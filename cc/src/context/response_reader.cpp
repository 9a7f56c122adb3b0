// Response files are read through the context's file system, never from the
// host directly, so a run over MemFs sees only its own files.
#include "cc/args.hpp"
#include "cc/driver_context.hpp"

namespace cc::main {

ResponseReader context_reader(const DriverContext& ctx) {
  std::shared_ptr<fs::FileSystem> f = ctx.fs;
  return [f](const std::string& path) -> base::Result<std::string, std::string> {
    auto text = f->read_to_string(path);
    if (!text.ok()) return base::err(text.error().text());
    return std::move(text).value();
  };
}

}  // namespace cc::main
