# The lexer and object parser against qpdf's tokenizer on the same bytes. libqpdf is linked
# into this benchmark only.
pkg_check_modules(QPDF IMPORTED_TARGET libqpdf)
if(QPDF_FOUND)
  mvn_bench(parser SOURCES ParserBench.cpp LAYERS sdf LIBS PkgConfig::QPDF)
  target_compile_definitions(bench_parser PRIVATE MVN_BENCH_QPDF=1)
else()
  mvn_bench(parser SOURCES ParserBench.cpp LAYERS sdf)
endif()
