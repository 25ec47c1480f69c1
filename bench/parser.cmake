# The object parser against qpdf's on the same bytes, the two alternating. libqpdf is linked
# into the benchmarks only.
mvn_bench(parser SOURCES ParserBench.cpp LAYERS sdf OPTIONAL QPDF)
