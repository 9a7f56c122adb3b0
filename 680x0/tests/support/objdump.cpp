// Runs m68k-linux-gnu-objdump once over a whole file and parses its
// listing: an instruction line is "addr:<tab>hex words<tab>text"; a line
// without the second tab continues the hex words of the one before.
#include "support/objdump.hpp"

#include "test_support/peer.hpp"

namespace m680x0::test {

bool have_objdump() {
  return test_support::run_peer("m68k-linux-gnu-objdump --version >/dev/null 2>&1").status == 0;
}

std::optional<std::vector<ObjdumpLine>> objdump_binary(const std::filesystem::path& file,
                                                       const std::string& machine,
                                                       std::uint32_t keep_every) {
  std::string cmd = "m68k-linux-gnu-objdump -z -D -b binary -m m68k:" + machine + " '" +
                    file.string() + "' 2>/dev/null";
  std::vector<ObjdumpLine> lines;
  bool open_length = false;  // the last kept line still waits for the next start
  auto take = [&](std::string_view line) {
    std::size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos || t1 == 0 || line[t1 - 1] != ':') return;
    std::size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return;
    std::string_view a = line.substr(0, t1 - 1);
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    if (a.empty()) return;
    std::uint32_t addr = 0;
    for (char c : a) {
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (v < 0) return;
      addr = addr * 16 + static_cast<std::uint32_t>(v);
    }
    if (open_length) {
      lines.back().length = addr - lines.back().addr;
      open_length = false;
    }
    if (addr % keep_every != 0) return;
    std::string_view text = line.substr(t2 + 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    lines.push_back({addr, 2, std::string(text)});
    open_length = true;
  };
  // The listing is read in chunks and parsed line by line as it arrives.
  std::string pending;
  const int status = test_support::run_peer_streaming(cmd, [&](std::string_view chunk) {
    pending.append(chunk);
    std::size_t pos = 0;
    for (std::size_t end; (end = pending.find('\n', pos)) != std::string::npos; pos = end + 1) {
      take(std::string_view(pending).substr(pos, end - pos));
    }
    pending.erase(0, pos);
  });
  take(pending);
  if (status != 0) return std::nullopt;
  return lines;
}

}  // namespace m680x0::test
