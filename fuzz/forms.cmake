# AcroForm reading over arbitrary PDF bytes: the read side's field tree and
# field model, and the writable side's field list of the same bytes; and the
# default-appearance parser over arbitrary text.
folivane_fuzz(NAME fuzz_forms SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_forms.cpp DEPS folivane::pdf_forms)
folivane_fuzz(NAME fuzz_forms_da SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_forms_da.cpp DEPS folivane::pdf_forms)
