# The CFF rewriting toolkit: readers, width and blank-glyph rewrites, the
# wide-offset layout.
folivane_fuzz(NAME fuzz_cff_append SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cff_append.cpp
  DEPS folivane::pdf_manip folivane::cff_parser)
