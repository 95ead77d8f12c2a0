# A font dictionary with an embedded program, both taken from the input,
# loaded by the simple-font loaders; every code is mapped, measured, outlined
# and read as Unicode.
folivane_fuzz(NAME fuzz_font_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_font_load.cpp
  DEPS folivane::pdf_interpret folivane::test_support)
