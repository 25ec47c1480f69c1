mvn_fuzz(cmap SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/CMapFuzz.cpp LAYERS pdf)
