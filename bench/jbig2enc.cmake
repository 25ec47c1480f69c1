# The lossless JBIG2 encoder against libtiff's CCITT Group 4 encoding of the same text page.
mvn_bench(jbig2enc SOURCES Jbig2EncodeBench.cpp LAYERS filters)
