# Seeds: tests/fixtures/xfa (hand-written XDP documents; the first byte of an
# input picks how the rest is read), e.g.
#   mkdir -p fuzz/corpus-xfa-session && build/fuzz/bin/fuzz_xfa_session_open fuzz/corpus-xfa-session tests/fixtures/xfa
# Each input must finish within 5 s (-timeout=5).
folivane_fuzz(NAME fuzz_xfa_session_open SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_session_open.cpp
  DEPS folivane::pdf_xfa folivane::test_support SEEDS ${CMAKE_SOURCE_DIR}/tests/fixtures/xfa)
