# A page whose content stream is the input, run through the text-extraction
# device with switches chosen by the first byte, then turned into plain text,
# text blocks, raw blocks or structured blocks.
folivane_fuzz(NAME fuzz_text_device SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_text_device.cpp
  DEPS folivane::pdf_engine folivane::test_support)
