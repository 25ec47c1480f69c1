mvn_fuzz(truetype_font SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TrueTypeFontFuzz.cpp LAYERS pdf
         SEEDS ${MVN_FIXTURE_FONTS_DIR})
