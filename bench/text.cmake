# Grouping a generated dense page of 8,000 runs into lines, paragraphs and flows.
mvn_bench(text SOURCES TextBench.cpp LAYERS pdf)
