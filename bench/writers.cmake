mvn_bench(writers SOURCES WritersBench.cpp LAYERS filters)
