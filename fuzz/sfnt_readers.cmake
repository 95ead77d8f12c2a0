# Arbitrary bytes as an embedded TrueType program: the PDF/A font steps' raw
# TrueType readers, and the face queries when the bytes open as a face.
set(sfnt_readers_seeds)
if(EXISTS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
  set(sfnt_readers_seeds /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
endif()
folivane_fuzz(NAME fuzz_sfnt_readers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sfnt_readers.cpp
  DEPS folivane::pdf_manip folivane::pdf_font SEEDS ${sfnt_readers_seeds})
