mvn_fuzz(name_tree SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/NameTreeFuzz.cpp LAYERS sdf)
