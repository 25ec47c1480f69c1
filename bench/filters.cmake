mvn_bench(filters SOURCES FiltersBench.cpp LAYERS filters)
