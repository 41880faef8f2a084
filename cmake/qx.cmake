# qx_add_layer(<target> [DEPS <targets...>])
# A layer is every .cpp/.h under the calling folder (recursively), built as one static library.
# New sources are picked up without editing CMake files.
function(qx_add_layer target)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/CMakeFiles/")
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "// layer without sources yet\n")
    list(APPEND srcs ${empty})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
endfunction()

# qx_add_test_dir(<name> [DEPS <targets...>] [NO_QT_MAIN])
# One test executable per tests/ folder, every .cpp under it; each test runs offscreen.
function(qx_add_test_dir name)
  cmake_parse_arguments(A "NO_QT_MAIN" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/common)
  if(A_NO_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} qx_test_main GTest::gtest)
  endif()
  target_compile_definitions(${name} PRIVATE
    QX_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QX_BIN_DIR="${QX_BIN_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
