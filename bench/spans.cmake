# Span generators (images, axial gradients, Gouraud triangles) against AGG's own (libagg-dev)
# on the same spans.
mvn_bench(spans SOURCES SpansBench.cpp LAYERS pdf LIBS PkgConfig::AGG)
