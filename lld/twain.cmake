# The TWAIN data source halvor7twn: its core (a library the tests link) and the bundle.
add_library(lld_twain STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ScanPipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanSettingCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainColour.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainCapability.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainContainer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainDS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TwainTransfer.cpp
)
target_link_libraries(lld_twain PUBLIC lld twain devlib)
suite_plugin_visibility(lld_twain)

# The bundle as a Linux source manager finds it: only the library's own name holds ".ds".
set(HALVOR7TWN_BUNDLE ${CMAKE_BINARY_DIR}/bundles/halvor7twn.ds)
add_library(halvor7twn SHARED ${CMAKE_CURRENT_LIST_DIR}/Halvor7twnEntry.cpp)
target_link_libraries(halvor7twn PRIVATE lld_twain twainui)
suite_plugin_visibility(halvor7twn)
target_link_options(halvor7twn PRIVATE "-Wl,--undefined=DS_Entry"
  "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/halvor7twn.map")
set_target_properties(halvor7twn PROPERTIES PREFIX "" SUFFIX ".ds" OUTPUT_NAME halvor7twn
  LIBRARY_OUTPUT_DIRECTORY ${HALVOR7TWN_BUNDLE}/Contents/MacOS
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/halvor7twn.map)
set(_halvor7twn_resources ${HALVOR7TWN_BUNDLE}/Contents/Resources)
add_custom_command(TARGET halvor7twn POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_halvor7twn_resources})
if(EXISTS ${SUITE_RESOURCES_DIR}/halvor7twn)
  add_custom_command(TARGET halvor7twn POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${SUITE_RESOURCES_DIR}/halvor7twn ${HALVOR7TWN_BUNDLE}/Contents)
endif()
# The device's libraries lie in the bundle's Resources; here their stand-ins do.
foreach(library DXLLD halvor7cl)
  if(TARGET ${library})
    add_dependencies(halvor7twn ${library})
    add_custom_command(TARGET halvor7twn POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${library}> ${_halvor7twn_resources}/)
  endif()
endforeach()

if(SUITE_TESTS)
  suite_test(NAME twain_ds_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TwainStateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/TwainCapabilityTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/TwainContainerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/TwainScanTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/TwainTransferTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/TwainWholeImageTest.cpp
    LIBS lld_twain)
  add_dependencies(twain_ds_test halvor7twn)
endif()

if(SUITE_TESTS)
  suite_test(NAME twain_host_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TwainHostProcessTest.cpp
    LIBS lld twain LABELS peer)
  add_dependencies(twain_host_process_test halvor7twn twainhost-program)
endif()
