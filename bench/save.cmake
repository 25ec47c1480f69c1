# Full saves into memory against libqpdf's QPDFWriter making the same save, the two
# alternating. libqpdf is linked into the benchmarks only.
mvn_bench(save SOURCES SaveBench.cpp LAYERS sdf OPTIONAL QPDF)
target_compile_definitions(bench_save PRIVATE
  MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
