folivane_fuzz(NAME fuzz_pptx_slide SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pptx_slide.cpp
  DEPS folivane::pdf_pptx folivane::support_xml)
