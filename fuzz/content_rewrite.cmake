mvn_fuzz(content_rewrite SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ContentRewriteFuzz.cpp LAYERS pdf)
# The round-trip comparison is the tests' own (tests/Support/ContentSnapshot.h).
target_include_directories(fuzz_content_rewrite PRIVATE ${CMAKE_SOURCE_DIR}/tests)
