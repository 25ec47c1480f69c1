mvn_fuzz(content SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ContentFuzz.cpp LAYERS pdf)
# The walk of nested levels is shared with the tests (tests/Support/ContentWalk.h).
target_include_directories(fuzz_content PRIVATE ${CMAKE_SOURCE_DIR}/tests)
