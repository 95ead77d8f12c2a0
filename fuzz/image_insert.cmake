# Bytes as a PNG or a JPEG (the first byte chooses) into the two image
# XObject builders and onto a page.
folivane_fuzz(NAME fuzz_image_insert SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_image_insert.cpp DEPS folivane::pdf_manip)
