// From the process's argument list to the program's own options.
//
// Response files are expanded first (an argument "@path" is replaced by the
// words of that file, nested at most 10 deep and at most 1000000 arguments
// in all), then GCC-style and compatibility forms are rewritten into the
// long options that the parser of cli.hpp knows, and finally only the last
// definition of each preprocessor macro survives. Arguments the translation
// does not know pass unchanged: the parser decides about them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cc {
struct DriverContext;
}

namespace cc::main {

inline constexpr unsigned kMaxResponseDepth = 10;
inline constexpr std::size_t kMaxResponseArguments = 1000000;

struct TranslatedArgs {
  std::vector<std::string> args;      // the program name first
  std::vector<std::string> warnings;  // without prefix, in the order they arose
};

// Reads a response file: its text, or the display text of the error.
using ResponseReader = std::function<base::Result<std::string, std::string>(const std::string&)>;

// The reader over the context's file system.
ResponseReader context_reader(const DriverContext& ctx);

// The words of a response file's text.
std::vector<std::string> split_response_text(std::string_view text);

// Expands every "@path" argument in place, recursively; a failure is the
// complete message line, without its line end.
base::Result<std::vector<std::string>, std::string> expand_response_files(
    const std::vector<std::string>& args, unsigned depth, const DriverContext& ctx);
base::Result<std::vector<std::string>, std::string> expand_response_files(
    const std::vector<std::string>& args, unsigned depth, const ResponseReader& read);

// The whole translation of the raw argument list (program name first).
base::Result<TranslatedArgs, std::string> translate_gcc_args(const std::vector<std::string>& raw,
                                                             const DriverContext& ctx);
base::Result<TranslatedArgs, std::string> translate_gcc_args(const std::vector<std::string>& raw,
                                                             const ResponseReader& read);

}  // namespace cc::main
