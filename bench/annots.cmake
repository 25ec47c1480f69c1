# Regenerating annotation appearances against `mutool run` updating the same annotations.
mvn_bench(annots SOURCES AnnotsBench.cpp LAYERS pdf)
