# JBIG2 against libjbig2dec (when installed) and JPEG 2000 against OpenJPEG, in process.
mvn_bench(imagedecoders SOURCES ImageDecodersBench.cpp LAYERS filters OPTIONAL JBIG2DEC)
target_compile_definitions(bench_imagedecoders PRIVATE
  MVN_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
