# The page rendering target drawing through the second rasterizer; it replays the page rendering
# inputs as well.
mvn_fuzz(graphics_render SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/RenderFuzz.cpp LAYERS pdf
         SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/regression/render)
target_compile_definitions(fuzz_graphics_render PRIVATE MVN_FUZZ_RASTERIZER=1)
# The fonts are set up as the tests set them up (tests/Support/StandardFonts.h).
target_include_directories(fuzz_graphics_render PRIVATE ${CMAKE_SOURCE_DIR}/tests)
