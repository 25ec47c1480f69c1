# Runs mvntool and pdftocairo on the same corpus pages.
mvn_bench(graphicsrender SOURCES GraphicsRenderBench.cpp LAYERS base)
if(TARGET bench_graphicsrender)
  target_compile_definitions(bench_graphicsrender PRIVATE MVN_MVNTOOL="$<TARGET_FILE:mvntool>"
    MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
  add_dependencies(bench_graphicsrender mvntool)
endif()
