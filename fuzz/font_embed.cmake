# Arbitrary bytes as a face file: opened through the FreeType adapter, then,
# when it opens, subset and embedded for a short text.
folivane_fuzz(NAME fuzz_font_embed SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_font_embed.cpp
  DEPS folivane::pdf_manip folivane::objkit folivane::pdf_substitute_fonts)
