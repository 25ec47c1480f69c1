mvn_bench(decoders SOURCES DecodersBench.cpp LAYERS filters)
