mvn_fuzz(docstruct SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DocStructFuzz.cpp LAYERS pdf)
# The structure walk of the tests' support library.
target_include_directories(fuzz_docstruct PRIVATE ${CMAKE_SOURCE_DIR}/tests)
