// Open options written as letters in the file-system test scripts:
// r read, w write, a append, t truncate, c create, n create_new.
#pragma once

#include <string>

#include "fs/file_system.hpp"

namespace fs::test {

inline OpenOptions open_options_from_letters(const std::string& letters) {
  OpenOptions o;
  for (char c : letters) {
    switch (c) {
      case 'r': o.read = true; break;
      case 'w': o.write = true; break;
      case 'a': o.append = true; break;
      case 't': o.truncate = true; break;
      case 'c': o.create = true; break;
      case 'n': o.create_new = true; break;
      default: break;
    }
  }
  return o;
}

}  // namespace fs::test
