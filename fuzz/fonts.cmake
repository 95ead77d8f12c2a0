# Both CFF readers and the Type 1 reader with their charstring interpreters.
folivane_fuzz(NAME fuzz_fonts SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_fonts.cpp
  DEPS folivane::pdf_font folivane::cff_parser)
