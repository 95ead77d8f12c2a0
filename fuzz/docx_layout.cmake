folivane_fuzz(NAME fuzz_docx_layout SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_docx_layout.cpp
  DEPS folivane::pdf_docx folivane::support_xml)
