# The downloader with the HTTP range receiver against one libcurl GET, both served by the test
# server of tests/Support.
mvn_bench(download SOURCES DownloadBench.cpp LAYERS http)
target_include_directories(bench_download PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_download PRIVATE CURL::libcurl)
