# A page whose content stream is the input, run through the text-extraction
# device with switches chosen by the first byte, then turned into plain text,
# text blocks or raw blocks.
folivane_fuzz(NAME fuzz_text_device SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_text_device.cpp
  DEPS folivane::pdf_engine folivane::test_support)
