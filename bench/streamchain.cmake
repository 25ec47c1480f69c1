mvn_bench(streamchain SOURCES StreamChainBench.cpp LAYERS sdf)
