mvn_fuzz(render SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/RenderFuzz.cpp LAYERS pdf)
