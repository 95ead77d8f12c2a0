# The application's readers of untrusted texts: its own stored files (recovery
# records, crash log, bookmark store, the administrator's policy), addresses,
# Tesseract's TSV output and OCR component manifests. A selector byte picks
# the reader, the rest is its input.
folivane_fuzz(NAME fuzz_app_readers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_app_readers.cpp DEPS folivane::app folivane::pdf_ocr)
