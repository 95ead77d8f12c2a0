# Type 0 and Type 3 fonts built from the input: encoding CMaps, W/W2 arrays,
# CIDToGIDMap, embedded or substitute programs, Type 3 widths, encodings and
# glyph procedures (which may show their own font); every font is loaded,
# its codes read, mapped, measured, outlined and read as text, and a page
# shows text with it on a device that runs the Type 3 glyph procedures.
folivane_fuzz(NAME fuzz_font_composite SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_font_composite.cpp
  DEPS folivane::pdf_interpret folivane::test_support)
