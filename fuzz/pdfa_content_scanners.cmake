# The PDF/A content scanners over arbitrary bytes: the tokenizer, the
# numeric tokens, the real range scan, the undefined-operator and
# /ActualText scans, and the page content rule's marked-content walk and
# inline image search.
folivane_fuzz(NAME fuzz_pdfa_content_scanners SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_content_scanners.cpp
              DEPS folivane::pdf_compliance)
