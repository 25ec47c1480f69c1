mvn_bench(imageshading SOURCES ImageShadingBench.cpp LAYERS pdf)
if(TARGET bench_imageshading)
  target_include_directories(bench_imageshading PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
