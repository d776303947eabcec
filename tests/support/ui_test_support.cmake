# kv9tm_ui_test_support: the test driver of the headless user interface
# (ui_test.h). Defined here once, for the tests and for the fuzz targets of a
# build without the tests.
add_library(kv9tm_ui_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/ui_test.cpp)
target_include_directories(kv9tm_ui_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kv9tm_ui_test_support PUBLIC kv9tm_ui)
