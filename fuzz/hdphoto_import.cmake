mvn_fuzz(hdphoto_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/HDPhotoImportFuzz.cpp LAYERS filters)
