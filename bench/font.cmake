# Glyph outlines of the standard and the corpus's embedded fonts against FreeType's own loop.
mvn_bench(font SOURCES FontBench.cpp LAYERS pdf)
if(TARGET bench_font)
  target_compile_definitions(bench_font PRIVATE
    MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()
