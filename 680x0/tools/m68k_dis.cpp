// m68k-dis: disassembles a binary file with the 680x0 decoder.
//
//   m68k-dis <cpu> <file> [R]
//
// cpu is 68000, 68010, 68020, 68030, 68040 or 68060. Without R the file is
// walked instruction by instruction (an undecoded word advances by two
// bytes); with R only the first instruction of each R-byte record is shown,
// decoded from that record's bytes alone. Each line holds the decimal
// offset, the decimal length (0 unless the instruction decoded), the status,
// the mnemonic and the operands in Motorola syntax.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "680x0/disasm.hpp"

namespace {

using namespace m680x0;

std::optional<Cpu> parse_cpu(const std::string& s) {
  if (s == "68000") return Cpu::M68000;
  if (s == "68010") return Cpu::M68010;
  if (s == "68020") return Cpu::M68020;
  if (s == "68030") return Cpu::M68030;
  if (s == "68040") return Cpu::M68040;
  if (s == "68060") return Cpu::M68060;
  return std::nullopt;
}

std::string hex(std::int64_t v) {
  return v < 0 ? fmt::format("-${:x}", -v) : fmt::format("${:x}", v);
}

std::string index_text(const IndexReg& i) {
  std::string t = fmt::format("{}{}.{}", i.kind == IndexKind::Addr ? 'a' : 'd', i.reg,
                              i.size == IndexSize::Long ? 'l' : 'w');
  if (i.scale != 1) t += fmt::format("*{}", i.scale);
  return t;
}

std::string reg_list_text(std::uint16_t mask) {
  std::string out;
  for (int bank = 0; bank < 2; ++bank) {
    for (int i = 0; i < 8;) {
      if (!(mask & (1u << (bank * 8 + i)))) {
        ++i;
        continue;
      }
      int j = i;
      while (j + 1 < 8 && (mask & (1u << (bank * 8 + j + 1)))) ++j;
      char c = bank ? 'a' : 'd';
      if (!out.empty()) out += '/';
      out += j == i ? fmt::format("{}{}", c, i) : fmt::format("{}{}-{}{}", c, i, c, j);
      i = j + 1;
    }
  }
  return out.empty() ? "0" : out;
}

struct Text {
  std::string operator()(const ea::DataReg& v) const { return fmt::format("d{}", v.reg); }
  std::string operator()(const ea::RegPair& v) const { return fmt::format("d{}:d{}", v.hi, v.lo); }
  std::string operator()(const ea::AddrReg& v) const { return fmt::format("a{}", v.reg); }
  std::string operator()(const ea::AddrInd& v) const { return fmt::format("(a{})", v.reg); }
  std::string operator()(const ea::AddrPostInc& v) const { return fmt::format("(a{})+", v.reg); }
  std::string operator()(const ea::AddrPreDec& v) const { return fmt::format("-(a{})", v.reg); }
  std::string operator()(const ea::AddrDisp& v) const {
    return fmt::format("{}(a{})", v.disp, v.an);
  }
  std::string operator()(const ea::AddrIdx& v) const {
    std::string base = v.an == ea::kNoBase ? "za0" : fmt::format("a{}", v.an);
    std::string idx = v.idx.suppressed ? "" : "," + index_text(v.idx);
    if (!v.indirect) return fmt::format("({},{}{})", v.disp, base, idx);
    return fmt::format("([{},{}]{},{})", v.disp, base, idx, v.outer.value_or(0));
  }
  std::string operator()(const ea::AbsShort& v) const {
    return hex(static_cast<std::int16_t>(v.addr)) + ".w";
  }
  std::string operator()(const ea::AbsLong& v) const { return hex(v.addr) + ".l"; }
  std::string operator()(const ea::Sym& v) const { return fmt::format("{}+{}", v.name, v.disp); }
  std::string operator()(const ea::SymPc& v) const {
    return fmt::format("{}+{}(pc)", v.name, v.disp);
  }
  std::string operator()(const ea::SymBase& v) const {
    return fmt::format("{}+{}(a{})", v.name, v.disp, v.an);
  }
  std::string operator()(const ea::PcDisp& v) const { return hex(v.addr) + "(pc)"; }
  std::string operator()(const ea::PcIdx& v) const {
    return v.idx.suppressed ? fmt::format("({},pc)", hex(v.addr))
                            : fmt::format("({},pc,{})", hex(v.addr), index_text(v.idx));
  }
  std::string operator()(const ea::PcIdxEnc& v) const {
    return fmt::format("({},pc,{})", v.disp, index_text(v.idx));
  }
  std::string operator()(const ea::BranchTarget& v) const { return hex(v.addr); }
  std::string operator()(const ea::Immediate& v) const { return "#" + hex(v.value); }
  std::string operator()(const ea::Sr&) const { return "sr"; }
  std::string operator()(const ea::Ccr&) const { return "ccr"; }
  std::string operator()(const ea::Usp&) const { return "usp"; }
  std::string operator()(const ea::RegList& v) const { return reg_list_text(v.mask); }
  std::string operator()(const ea::FpReg& v) const { return fmt::format("fp{}", v.reg); }
  std::string operator()(const ea::CtrlReg& v) const { return fmt::format("cr${:03x}", v.code); }
  std::string operator()(const ea::MmuReg& v) const { return fmt::format("mmu{}", v.reg); }
  std::string operator()(const ea::MmuFc& v) const { return fmt::format("fc{}", v.fc); }
  std::string operator()(const ea::CacheSpec& v) const {
    static constexpr const char* kNames[4] = {"nc", "dc", "ic", "bc"};
    return kNames[v.cache & 3];
  }
  std::string operator()(const ea::RawWord& v) const { return fmt::format("${:04x}", v.word); }
  std::string operator()(const ea::Acc& v) const { return fmt::format("acc{}", v.acc); }
  std::string operator()(const ea::Macsr&) const { return "macsr"; }
  std::string operator()(const ea::Mask&) const { return "mask"; }
  std::string operator()(const ea::AccExt01&) const { return "accext01"; }
  std::string operator()(const ea::AccExt23&) const { return "accext23"; }
  std::string operator()(const ea::MacRegHalf& v) const {
    return fmt::format("{}{}.{}", v.is_an ? 'a' : 'd', v.reg, v.upper ? 'u' : 'l');
  }
};

std::string line_text(std::size_t offset, const DecodedInstr& d) {
  std::string m(d.mnemonic);
  if (d.size && m.find('.') == std::string::npos) {
    static constexpr const char* kSuffix[3] = {".B", ".W", ".L"};
    m += kSuffix[static_cast<int>(*d.size)];
  }
  std::string ops;
  for (const auto& o : d.operands) {
    if (!o) continue;
    ops += ops.empty() ? " " : ",";
    ops += std::visit(Text{}, *o);
  }
  unsigned length = d.status == kDecoded ? d.length : 0;
  return fmt::format("{} {} {} {}{}\n", offset, length, d.status, m, ops);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: m68k-dis <68000|68010|68020|68030|68040|68060> <file> [R]\n");
    return 2;
  }
  auto cpu = parse_cpu(argv[1]);
  if (!cpu) {
    std::fprintf(stderr, "m68k-dis: unknown CPU '%s'\n", argv[1]);
    return 2;
  }
  std::size_t record = 0;
  if (argc == 4) {
    char* end = nullptr;
    unsigned long long r = std::strtoull(argv[3], &end, 10);
    if (!end || *end || r == 0) {
      std::fprintf(stderr, "m68k-dis: record size must be a positive number, not '%s'\n", argv[3]);
      return 2;
    }
    record = static_cast<std::size_t>(r);
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "m68k-dis: cannot read '%s'\n", argv[2]);
    return 1;
  }
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  std::string out;
  std::span<const std::uint8_t> all(data);
  if (record) {
    for (std::size_t at = 0; at < data.size(); at += record) {
      auto bytes = all.subspan(at, std::min(record, data.size() - at));
      out += line_text(at, disasm::decode_instruction(bytes, static_cast<std::uint32_t>(at), *cpu));
    }
  } else {
    for (std::size_t at = 0; at < data.size();) {
      DecodedInstr d =
          disasm::decode_instruction(all.subspan(at), static_cast<std::uint32_t>(at), *cpu);
      out += line_text(at, d);
      std::size_t step = d.status == kDecoded ? d.length : 2;
      at += std::max<std::size_t>(step, 1);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
