# Seeds: tests/fixtures/xfa (hand-written XDP documents; the first byte of an
# input picks how the rest is read), e.g.
#   mkdir -p fuzz/corpus-xfa && build/fuzz/bin/fuzz_xfa_extract fuzz/corpus-xfa tests/fixtures/xfa
folivane_fuzz(NAME fuzz_xfa_extract SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_extract.cpp
  DEPS folivane::pdf_xfa folivane::test_support)
