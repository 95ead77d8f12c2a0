# Any bytes opened as the application's open document: document
# information, outline, an edit, the full rewrite and the incremental update
# (whose output must start with the input), and the update opened again.
folivane_fuzz(NAME fuzz_open_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_open_document.cpp DEPS folivane::app
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
