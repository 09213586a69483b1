# Network scanner discovery on the driver bridge, over the SNMP client, and its tests.
target_sources(lld PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetworkDiscovery.cpp)
target_link_libraries(lld PUBLIC netclient)

if(SUITE_TESTS)
  suite_test(NAME lld_network_discovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NetworkDiscoveryTest.cpp
    LIBS lld smbutil netclient_peers)
  suite_test(NAME lld_network_discovery_peer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NetworkDiscoveryPeerTest.cpp
            ${PROJECT_SOURCE_DIR}/netclient/tests/support/PrivateNetwork.cpp
    LIBS lld netclient_peers LABELS peer TIMEOUT 180)
endif()
