# Reading and rewriting the content of every corpus page, against `mutool clean -s` run on the
# same files. MVN_CORPUS_DIR only feeds the usage text.
mvn_bench(rewrite SOURCES RewriteBench.cpp LAYERS pdf)
target_compile_definitions(bench_rewrite PRIVATE
  MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
