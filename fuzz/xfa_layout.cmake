# Seeds: fuzz/seeds/fuzz_xfa_layout (byte strings for the tree builder) and
# tests/fixtures/xfa (whole XDP documents, merged then laid out), e.g.
#   mkdir -p fuzz/corpus-layout && build/fuzz/bin/fuzz_xfa_layout fuzz/corpus-layout fuzz/seeds/fuzz_xfa_layout tests/fixtures/xfa
folivane_fuzz(NAME fuzz_xfa_layout SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_layout.cpp DEPS folivane::pdf_xfa
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/xfa)
