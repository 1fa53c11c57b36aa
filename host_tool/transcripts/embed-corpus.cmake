# cmake -DCORPUS_DIR=... -DOUTPUT=... -P embed-corpus.cmake: writes the seed corpus as a C++
# source file, one byte array per file, in the order of the file names.
file(GLOB seeds LIST_DIRECTORIES false "${CORPUS_DIR}/*")
list(SORT seeds)
set(arrays "")
set(entries "")
set(index 0)
foreach(seed IN LISTS seeds)
  get_filename_component(name "${seed}" NAME)
  file(READ "${seed}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(APPEND arrays "const uint8_t seed${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${name}\", seed${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Written by host_tool/transcripts/embed-corpus.cmake from call_inputs/corpus/; do not edit.
#include \"transcripts/transcript_seed_corpus.h\"

namespace qvhost {
namespace {
${arrays}}  // namespace

const SeedInput seedCorpus[] = {
${entries}};
const size_t seedCorpusSize = ${index};

}  // namespace qvhost
")
file(WRITE "${OUTPUT}.new" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
