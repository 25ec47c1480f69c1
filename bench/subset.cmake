pkg_check_modules(HARFBUZZ_SUBSET IMPORTED_TARGET harfbuzz-subset)
if(HARFBUZZ_SUBSET_FOUND)
  mvn_bench(subset SOURCES SubsetBench.cpp LAYERS pdf LIBS PkgConfig::HARFBUZZ_SUBSET)
endif()
