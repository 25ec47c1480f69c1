mvn_fuzz(page_list SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PageListFuzz.cpp LAYERS pdf)
target_link_libraries(fuzz_page_list PRIVATE kadrel)
