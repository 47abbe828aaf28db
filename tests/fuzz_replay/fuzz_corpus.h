// The corpus of one fuzz target, compiled into its replay test.
#ifndef SU55_TESTS_FUZZ_CORPUS_H
#define SU55_TESTS_FUZZ_CORPUS_H

#include <cstddef>

namespace su55::fuzz {

struct CorpusEntry {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// kCorpusSize entries, then one with a null name.
extern const CorpusEntry kCorpus[];
extern const std::size_t kCorpusSize;

}  // namespace su55::fuzz

#endif  // SU55_TESTS_FUZZ_CORPUS_H
