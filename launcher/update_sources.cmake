# Update channel: the signature checks (Ed25519, ML-DSA-65, SHA-256, Base64)
# and the bundle reader, with their tests. Included by launcher/CMakeLists.txt.
set(MORVANEL_UPDATE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mldsa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update.cpp
)
set(MORVANEL_UPDATE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/mldsa_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sig_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/tar_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/update_test.cpp
)

# The HTTPS client of the update check (https.h): OpenSSL through Boost.Asio
# off Windows. The core library is defined after this file is read, so its
# link to OpenSSL is added once the directory is done.
if(NOT WIN32)
  find_package(OpenSSL 3 REQUIRED)
  list(APPEND MORVANEL_UPDATE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/https_openssl.cpp)
  cmake_language(DEFER CALL target_link_libraries morvanel_core PUBLIC OpenSSL::SSL OpenSSL::Crypto)
else()
  # On Windows: WinHTTP with the system's trust store, loaded at run time
  # from System32 (no import of winhttp.dll).
  list(APPEND MORVANEL_UPDATE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/https_winhttp.cpp)
endif()

if(MORVANEL_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # ML-DSA-65 and Ed25519 vectors from independent implementations
  # (@noble/post-quantum, @noble/curves), made at build time.
  find_program(MORVANEL_NODE node REQUIRED)
  set(MORVANEL_SIG_VECTORS ${CMAKE_CURRENT_BINARY_DIR}/sig-vectors)
  set(_morvanel_vector_script ${CMAKE_CURRENT_LIST_DIR}/../test/support/make-sig-vectors.mjs)
  add_custom_command(
    OUTPUT ${MORVANEL_SIG_VECTORS}/mldsa65.json ${MORVANEL_SIG_VECTORS}/ed25519.json
    COMMAND ${MORVANEL_NODE} ${_morvanel_vector_script} ${MORVANEL_SIG_VECTORS}
    DEPENDS ${_morvanel_vector_script}
    COMMENT "Making ML-DSA-65 and Ed25519 test vectors"
    VERBATIM)
  add_custom_target(morvanel_sig_vectors
    DEPENDS ${MORVANEL_SIG_VECTORS}/mldsa65.json ${MORVANEL_SIG_VECTORS}/ed25519.json)
endif()
