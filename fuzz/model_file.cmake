# Bytes through the learned models' file reader, shape reader and validator.
folivane_fuzz(NAME fuzz_model_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_model_file.cpp DEPS folivane::pdf_engine
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/learned/sample_trees)
# The reader is library-internal: the program reads the library's own headers.
if(FOLIVANE_FUZZ)
  target_include_directories(fuzz_model_file PRIVATE ${PROJECT_SOURCE_DIR}/libs/pdf-engine/src)
else()
  target_include_directories(fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR}/libs/pdf-engine/src)
endif()
