mvn_fuzz(shading SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ShadingFuzz.cpp LAYERS pdf)
target_include_directories(fuzz_shading PRIVATE ${CMAKE_SOURCE_DIR}/tests)
