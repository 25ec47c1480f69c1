mvn_bench(imageshading SOURCES ImageShadingBench.cpp LAYERS pdf)
