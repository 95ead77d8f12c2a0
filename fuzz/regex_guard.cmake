# The regular-expression guard over arbitrary bytes, e.g.
#   build/fuzz/bin/fuzz_regex_guard -max_len=65536 fuzz/corpus-regex fuzz/seeds/fuzz_regex_guard
folivane_fuzz(NAME fuzz_regex_guard SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_regex_guard.cpp
  DEPS folivane::pdf_xfa)
