# The driver library bridge CLLDOperator and its tests, part of the lld library.
target_sources(lld PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LLDOperator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLDMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLDServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageRotation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanAgentHandOver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanAgentParameter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanGlobals.cpp
)
target_link_libraries(lld PUBLIC devlib)

suite_test(NAME lld_operator
  SOURCES tests/LLDOperatorTest.cpp tests/LLDRowsTest.cpp tests/ImageRotationTest.cpp
          tests/ScanAgentHandOverTest.cpp
  LIBS lld
  ENV "DXLLD_LIBRARY_DIR=${SUITE_LIBRARY_DIR}" "HALVOR7CL_LIBRARY=${SUITE_LIBRARY_DIR}/halvor7cl.dylib")
if(TARGET lld_operator)
  add_dependencies(lld_operator DXLLD DXLLD-nooptional DXLLD-noreadscan halvor7cl)
endif()
