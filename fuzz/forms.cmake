mvn_fuzz(forms SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/FormsFuzz.cpp LAYERS pdf)
target_include_directories(fuzz_forms PRIVATE ${CMAKE_SOURCE_DIR}/tests)
