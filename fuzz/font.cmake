mvn_fuzz(font SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/FontFuzz.cpp LAYERS pdf)
