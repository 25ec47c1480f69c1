mvn_fuzz(truetype_subset SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TrueTypeSubsetFuzz.cpp LAYERS pdf
         SEEDS ${MVN_FIXTURE_FONTS_DIR})
