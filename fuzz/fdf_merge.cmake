mvn_fuzz(fdf_merge SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/FDFMergeFuzz.cpp LAYERS pdf)
target_include_directories(fuzz_fdf_merge PRIVATE ${CMAKE_SOURCE_DIR}/tests)
