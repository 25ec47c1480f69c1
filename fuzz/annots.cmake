mvn_fuzz(annots SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/AnnotsFuzz.cpp LAYERS pdf)
# The fonts are set up as the tests set them up (tests/Support/StandardFonts.h).
target_include_directories(fuzz_annots PRIVATE ${CMAKE_SOURCE_DIR}/tests)
