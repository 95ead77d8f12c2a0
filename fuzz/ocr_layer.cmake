# Fuzzed bytes loaded into the writable model; every page is tested for text
# and gets the invisible OCR layer of a fixed word list, then the document is
# written out.
folivane_fuzz(NAME fuzz_ocr_layer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ocr_layer.cpp DEPS folivane::pdf_ocr folivane::objkit
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
