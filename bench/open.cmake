# Opening every corpus file and loading all its objects, against libqpdf doing the same in the
# same process (when libqpdf is installed). MVN_CORPUS_DIR only feeds the usage text.
mvn_bench(open SOURCES OpenBench.cpp LAYERS sdf OPTIONAL QPDF)
target_compile_definitions(bench_open PRIVATE
  MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
