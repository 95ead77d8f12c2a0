# Seeds: tests/fixtures/xfa (hand-written templates) and fuzz/seeds/fuzz_xfa_style
# (small BMP files and rich text), e.g.
#   mkdir -p fuzz/corpus-style && build/fuzz/bin/fuzz_xfa_style fuzz/corpus-style tests/fixtures/xfa fuzz/seeds/fuzz_xfa_style
folivane_fuzz(NAME fuzz_xfa_style SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_style.cpp DEPS folivane::pdf_xfa
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/xfa)
