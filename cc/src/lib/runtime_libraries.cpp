// The C runtime libraries of a link, built with the compiler itself: the
// process-wide builder (its member compiler is the real one, its archives
// kept for the process) and the default and -l libraries a link list takes,
// built side by side and appended in link order.
#include <fmt/format.h>

#include <array>
#include <iterator>
#include <optional>

#include "cc-core/lib/compile_object.hpp"
#include "lib/runtime_build.hpp"
#include "lib/runtime_prebuilt.hpp"
#include "lib/work_pool.hpp"
#include "runtime/sources.hpp"

namespace cc::rtlib {

MemberCompiler default_member_compiler() {
  return [](std::string_view text, std::string_view file, const cc_core::CompileOptions& options,
            const cc_core::CcContext& ctx)
             -> base::Result<Bytes, std::vector<cc_core::CcDiagnostic>> {
    auto member = cc_core::lib::compile_runtime_member(text, file, options, ctx);
    if (!member.ok()) return base::err(std::move(member).error());
    return std::move(member.value().object);
  };
}

base::Result<Bytes, RuntimeBuildError> build_runtime_library(std::uint8_t library,
                                                             std::uint32_t key) {
  if (auto built = prebuilt({library, key})) return std::move(*built);
  static RuntimeBuilder builder(default_member_compiler());
  return builder.build(library, key);
}

}  // namespace cc::rtlib

namespace cc::lib {

namespace {

// Library indices in the order the default libraries are appended.
constexpr std::uint8_t kLinkOrder[] = {4, 5, 2, 3, 1, 0};

base::Result<void, std::string> runtime_archives(std::vector<LinkInput>& out, RuntimeKey key) {
  // The libraries build side by side; the list keeps the link order.
  constexpr std::size_t n = std::size(kLinkOrder);
  std::array<std::optional<base::Result<std::vector<std::uint8_t>, rtlib::RuntimeBuildError>>, n> made;
  parallel_for(n, [&](std::size_t i) {
    made[i].emplace(rtlib::build_runtime_library(kLinkOrder[i], key));
  });
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name(runtime::runtime_libraries()[kLinkOrder[i]].file_name);
    if (!made[i]->ok())
      return base::err(fmt::format("cannot build {}: {}", name, made[i]->error().text()));
    out.push_back(LinkInput{name, std::move(*made[i]).value(), true});
  }
  return {};
}

}  // namespace

base::Result<void, std::string> build_default_libraries(std::vector<LinkInput>& inputs,
                                                        RuntimeKey key, bool softfloat_correct,
                                                        bool with_c_libraries) {
  // Nothing joins the list unless every archive was built.
  std::vector<LinkInput> block;
  if (with_c_libraries)
    if (auto r = runtime_archives(block, key); !r.ok()) return r;
  auto intrt = intrt_archive();
  if (!intrt.ok())
    return base::err(fmt::format("cannot build integer runtime: {}", intrt.error()));
  block.push_back(LinkInput{"libintrt.a", std::move(intrt).value(), true});
  auto soft = softfloat_archive(softfloat_correct);
  if (!soft.ok())
    return base::err(fmt::format("cannot build soft-float runtime: {}", soft.error()));
  block.push_back(LinkInput{softfloat_correct ? "libsoftfloat-correct.a" : "libsoftfloat-fast.a",
                            std::move(soft).value(), true});
  inputs.insert(inputs.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  return {};
}

base::Result<void, std::string> add_runtime_libraries(std::vector<LinkInput>& inputs,
                                                      RuntimeKey key) {
  std::vector<LinkInput> block;
  if (auto r = runtime_archives(block, key); !r.ok()) return r;
  const std::size_t at = inputs.size() < 2 ? 0 : inputs.size() - 2;
  inputs.insert(inputs.begin() + static_cast<std::ptrdiff_t>(at),
                std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  return {};
}

}  // namespace cc::lib
