# Importing and appending all pages of a generated 1000-page document with links and fields,
# against libqpdf's copyForeignObject and addPage loop on the same pages, the two alternating.
# libqpdf is linked into the benchmarks only.
mvn_bench(pages SOURCES PagesBench.cpp LAYERS pdf OPTIONAL QPDF)
