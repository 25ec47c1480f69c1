mvn_bench(raster SOURCES RasterBench.cpp LAYERS render LIBS PkgConfig::AGG)
