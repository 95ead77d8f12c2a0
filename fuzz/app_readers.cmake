# The application's readers of untrusted texts: Tesseract's TSV output and
# OCR component manifests (first byte chooses).
folivane_fuzz(NAME fuzz_app_readers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_app_readers.cpp DEPS folivane::app folivane::pdf_ocr)
