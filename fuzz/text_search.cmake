mvn_fuzz(text_search SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TextSearchFuzz.cpp LAYERS pdf)
