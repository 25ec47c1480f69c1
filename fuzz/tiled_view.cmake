mvn_fuzz(tiled_view SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TiledViewFuzz.cpp LAYERS pdf)
# The failing rasterizer is the tests' own (tests/Support/FailingRasterizer.h).
target_include_directories(fuzz_tiled_view PRIVATE ${CMAKE_SOURCE_DIR}/tests)
