# The image import readers against libtiff's strip reading and jxrlib's own decoding.
mvn_bench(imageimport SOURCES ImageImportBench.cpp LAYERS filters)
