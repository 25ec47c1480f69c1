# Laying out a generated 10,000-page document (modes 2 and 4) and looking up 10,000 points,
# against `pdfinfo -f 1 -l 10000 -box` reading the same page boxes, the two alternating.
mvn_bench(layout SOURCES LayoutBench.cpp LAYERS pdf)
