// Reading a stream to its end straight into the container that keeps it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fs/file_system.hpp"

namespace fs::detail {

// Appends everything `read_some` gives up to its end (a read of 0) to `out`,
// reading into room at out's end so that the bytes are never held twice.
// `expected` is the count the caller believes is left (0 when unknown): the
// room starts one byte beyond it, so that a stream of that size shows its
// end without growing; a stream that runs longer grows the room by doubling.
// An interruption is repeated. On an error `out` keeps what was read before
// it. Returns the count appended.
template <class Buf, class ReadSome>
IoResult<std::size_t> read_into(Buf& out, std::size_t expected, ReadSome&& read_some) {
  const std::size_t start = out.size();
  std::size_t have = start;
  std::size_t room = expected != 0 ? expected + 1 : 8192;
  out.resize(start + room);
  for (;;) {
    if (have == out.size()) {
      room = std::min<std::size_t>(std::max(room, have - start), std::size_t{1} << 26);
      out.resize(have + room);
    }
    auto* at = reinterpret_cast<std::uint8_t*>(out.data()) + have;
    IoResult<std::size_t> n = read_some(std::span<std::uint8_t>(at, out.size() - have));
    if (!n.ok()) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      out.resize(have);
      return base::err(std::move(n).error());
    }
    if (*n == 0) {
      out.resize(have);
      return have - start;
    }
    have += *n;
  }
}

}  // namespace fs::detail
