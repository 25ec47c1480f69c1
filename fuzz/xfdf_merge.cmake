mvn_fuzz(xfdf_merge SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/XFDFMergeFuzz.cpp LAYERS pdf)
target_include_directories(fuzz_xfdf_merge PRIVATE ${CMAKE_SOURCE_DIR}/tests)
