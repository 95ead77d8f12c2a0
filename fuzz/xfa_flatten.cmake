# Seeds: tests/fixtures/xfa (hand-written XDP documents) and
# fuzz/seeds/fuzz_xfa_flatten (generated XFA PDFs, static and dynamic), e.g.
#   mkdir -p fuzz/corpus-xfa-flatten && build/fuzz/bin/fuzz_xfa_flatten -timeout=60 fuzz/corpus-xfa-flatten \
#     fuzz/seeds/fuzz_xfa_flatten tests/fixtures/xfa
# Each input must finish within 60 s (-timeout=60).
folivane_fuzz(NAME fuzz_xfa_flatten SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_flatten.cpp
  DEPS folivane::pdf_xfa folivane::objkit folivane::support SEEDS ${CMAKE_SOURCE_DIR}/tests/fixtures/xfa)
