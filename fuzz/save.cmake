mvn_fuzz(save SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/SaveFuzz.cpp LAYERS sdf)
# The object comparison of the tests' support library.
target_include_directories(fuzz_save PRIVATE ${CMAKE_SOURCE_DIR}/tests)
