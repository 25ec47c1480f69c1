# The scanline rasterizer against AGG's own (libagg-dev), which is linked only here.
pkg_check_modules(AGG IMPORTED_TARGET libagg)
if(AGG_FOUND)
  mvn_bench(raster SOURCES RasterBench.cpp LAYERS render LIBS PkgConfig::AGG)
endif()
