# Linearized saves into memory against libqpdf's QPDFWriter with linearization on, the two
# alternating: the saving comparison's program built for linearized saves. libqpdf is linked
# into the benchmarks only.
mvn_bench(linearize SOURCES SaveBench.cpp LAYERS sdf OPTIONAL QPDF)
target_compile_definitions(bench_linearize PRIVATE MVN_BENCH_LINEARIZED=1
  MVN_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
