# One page through the renderer and its rasteriser, on one thread and on four.
folivane_fuzz(NAME fuzz_render SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_render.cpp
  DEPS folivane::pdf_render folivane::test_support
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
