mvn_fuzz(text_extract SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TextExtractFuzz.cpp LAYERS pdf)
# The fonts are set up as the tests set them up (tests/Support/StandardFonts.h).
target_include_directories(fuzz_text_extract PRIVATE ${CMAKE_SOURCE_DIR}/tests)
