# Shadings of every type (mesh and patch decoding), their preparation and
# evaluation, and pattern creation.
folivane_fuzz(NAME fuzz_shading SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_shading.cpp DEPS folivane::pdf_interpret)
