# The content reader over every page of the corpus and of a generated text document, entering
# nested levels, against `mutool trace` on the same files (run as a program when installed).
mvn_bench(content SOURCES ContentBench.cpp LAYERS pdf)
if(TARGET bench_content)
  target_include_directories(bench_content PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_content PRIVATE
    MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()
