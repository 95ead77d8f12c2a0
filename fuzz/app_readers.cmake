# The application's readers of its own stored files: a selector byte picks
# the reader, the rest is its input.
folivane_fuzz(NAME fuzz_app_readers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_app_readers.cpp DEPS folivane::app)
