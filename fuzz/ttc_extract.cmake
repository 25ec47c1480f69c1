mvn_fuzz(ttc_extract SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TtcExtractFuzz.cpp LAYERS base
         SEEDS ${MVN_FIXTURE_FONTS_DIR})
