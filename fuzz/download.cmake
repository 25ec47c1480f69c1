mvn_fuzz(download SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DownloadFuzz.cpp LAYERS pdf)
