# The writable model's reader over whole files: the cross-reference chain,
# the rebuild, object streams and both saves of what was loaded.
folivane_fuzz(NAME fuzz_objkit_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_objkit_load.cpp DEPS folivane::objkit
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
