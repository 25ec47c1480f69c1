mvn_fuzz(render SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/RenderFuzz.cpp LAYERS pdf)
# The fonts are set up as the tests set them up (tests/Support/StandardFonts.h).
target_include_directories(fuzz_render PRIVATE ${CMAKE_SOURCE_DIR}/tests)
