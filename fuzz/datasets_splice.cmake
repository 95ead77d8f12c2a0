# Seeds: fuzz/seeds/fuzz_datasets_splice (a packet choice byte, then edit lines), e.g.
#   mkdir -p fuzz/corpus-splice && build/fuzz/bin/fuzz_datasets_splice fuzz/corpus-splice fuzz/seeds/fuzz_datasets_splice
folivane_fuzz(NAME fuzz_datasets_splice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_datasets_splice.cpp
  DEPS folivane::pdf_xfa)
