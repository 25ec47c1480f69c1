# Opening every corpus file and loading all its objects, against `qpdf --check` on the same
# files (the qpdf program is run when it is installed).
mvn_bench(open SOURCES OpenBench.cpp LAYERS sdf)
target_compile_definitions(bench_open PRIVATE
  MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
