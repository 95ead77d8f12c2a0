# A page with fonts, forms and images whose content stream is the input,
# interpreted on a device that decodes every image and outlines every glyph.
folivane_fuzz(NAME fuzz_interpret_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_interpret_text.cpp
  DEPS folivane::pdf_interpret folivane::test_support)
