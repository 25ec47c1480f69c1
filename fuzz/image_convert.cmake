mvn_fuzz(image_convert SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ImageConvertFuzz.cpp LAYERS pdf)
target_include_directories(fuzz_image_convert PRIVATE ${CMAKE_SOURCE_DIR}/tests)
