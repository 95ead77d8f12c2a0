# The raw TrueType/OpenType reader: table directory, metrics and every cmap
# subtable format.
folivane_fuzz(NAME fuzz_sfnt_face SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sfnt_face.cpp
  DEPS folivane::pdf_font)
