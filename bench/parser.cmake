# The lexer against qpdf's tokenizer on the same bytes, the two alternating. libqpdf is linked
# into the benchmarks only.
if(QPDF_FOUND)
  mvn_bench(parser SOURCES ParserBench.cpp LAYERS sdf LIBS PkgConfig::QPDF)
  target_compile_definitions(bench_parser PRIVATE MVN_BENCH_QPDF=1)
else()
  mvn_bench(parser SOURCES ParserBench.cpp LAYERS sdf)
endif()
