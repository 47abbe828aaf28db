# Writes a C++ source that holds every file of a corpus folder as a byte array.
#   cmake -DOUTPUT=file.cpp -DCORPUS=folder -P embed_corpus.cmake
file(GLOB entries LIST_DIRECTORIES false ${CORPUS}/*)
list(SORT entries)
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS entries)
  get_filename_component(name ${entry} NAME)
  file(READ ${entry} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # One element more than the entry has bytes, so an empty entry still makes an array.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char entry${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", entry${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from the fuzz corpus; do not edit.
#include \"fuzz_corpus.h\"

namespace {
${arrays}}  // namespace

const su55::fuzz::CorpusEntry su55::fuzz::kCorpus[] = {
${table}    {nullptr, nullptr, 0},
};
const std::size_t su55::fuzz::kCorpusSize = ${index};
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
