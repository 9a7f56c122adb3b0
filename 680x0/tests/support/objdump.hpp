// Running the binutils disassembler over a binary file and reading its
// listing back: the instruction starts with their texts, so tests can
// compare the decoder against an independent one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace m680x0::test {

struct ObjdumpLine {
  std::uint32_t addr = 0;
  std::uint32_t length = 0;  // up to the next instruction start
  std::string text;          // mnemonic and operands as printed
};

// Whether m68k-linux-gnu-objdump can be run.
bool have_objdump();

// Disassembles `file` as a raw binary for `machine` ("68000" ... "68060"),
// keeping the instructions that start at a multiple of `keep_every` bytes.
// Returns nothing when the tool cannot be run.
std::optional<std::vector<ObjdumpLine>> objdump_binary(const std::filesystem::path& file,
                                                       const std::string& machine,
                                                       std::uint32_t keep_every = 1);

}  // namespace m680x0::test
