mvn_fuzz(text_grouping SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TextGroupingFuzz.cpp LAYERS pdf)
