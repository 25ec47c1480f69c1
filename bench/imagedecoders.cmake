mvn_bench(imagedecoders SOURCES ImageDecodersBench.cpp LAYERS filters)
