# Compositing, solid fills and the stroke pipeline against AGG's own (libagg-dev), which the
# benchmark links for the comparison.
mvn_bench(compose SOURCES ComposeBench.cpp LAYERS render LIBS PkgConfig::AGG)
