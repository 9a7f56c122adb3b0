# Writes OUT: one table entry per file of FILES (paths relative to ROOT,
# separated by "|"), each file's bytes as a character array. The order is
# the order of FILES, so the output depends on the inputs alone.
string(REPLACE "|" ";" files "${FILES}")
set(body "")
set(index 0)
set(table "")
foreach(f IN LISTS files)
  file(READ ${ROOT}/${f} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "static const char kFile${index}[] = {${bytes}'\\0'};\n")
  string(APPEND table "    {\"${f}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the files below runtime/; do not edit.\n${body}\nstatic const EmbeddedFile kEmbeddedFiles[] = {\n${table}};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
