# Seeds: tests/fixtures/xfa (hand-written XDP documents) and
# fuzz/seeds/fuzz_xfa_session_fill (forms with a NUL and value bytes), e.g.
#   mkdir -p fuzz/corpus-xfa-fill && build/fuzz/bin/fuzz_xfa_session_fill fuzz/corpus-xfa-fill tests/fixtures/xfa fuzz/seeds/fuzz_xfa_session_fill
# Each input must finish within 5 s (-timeout=5).
folivane_fuzz(NAME fuzz_xfa_session_fill SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_session_fill.cpp
  DEPS folivane::pdf_xfa folivane::objkit folivane::test_support SEEDS ${CMAKE_SOURCE_DIR}/tests/fixtures/xfa)
