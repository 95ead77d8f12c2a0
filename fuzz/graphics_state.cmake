# Content bytes through the lenient reader and the graphics-state tracker.
folivane_fuzz(NAME fuzz_graphics_state SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_graphics_state.cpp
  DEPS folivane::pdf_manip)
