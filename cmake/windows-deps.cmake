# Dependencies of the Windows cross build, as the same targets the native
# build finds: static zlib and libgcrypt from Debian's mingw-w64 packages, and
# of the host's headers only the header-only Boost and nlohmann folders.
find_package(Threads REQUIRED)

foreach(_lib z gcrypt gpg-error)
  string(MAKE_C_IDENTIFIER "MORVANEL_MINGW_${_lib}" _var)
  find_library(${_var} NAMES lib${_lib}.a REQUIRED)
endforeach()
find_path(MORVANEL_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
find_path(MORVANEL_MINGW_GCRYPT_INCLUDE gcrypt.h REQUIRED)

add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${MORVANEL_MINGW_z}
                      INTERFACE_INCLUDE_DIRECTORIES ${MORVANEL_MINGW_ZLIB_INCLUDE})

add_library(morvanel_gpg_error STATIC IMPORTED)
set_target_properties(morvanel_gpg_error PROPERTIES IMPORTED_LOCATION ${MORVANEL_MINGW_gpg_error}
                      INTERFACE_LINK_LIBRARIES ws2_32)
add_library(PkgConfig::GCRYPT STATIC IMPORTED)
set_target_properties(PkgConfig::GCRYPT PROPERTIES IMPORTED_LOCATION ${MORVANEL_MINGW_gcrypt}
                      INTERFACE_INCLUDE_DIRECTORIES ${MORVANEL_MINGW_GCRYPT_INCLUDE}
                      INTERFACE_LINK_LIBRARIES morvanel_gpg_error)

# A folder of links to exactly the two header-only libraries.
set(MORVANEL_HOST_INCLUDE /usr/include CACHE PATH "host folder holding the boost and nlohmann headers")
set(MORVANEL_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${MORVANEL_CROSS_INCLUDE})
foreach(_dir boost nlohmann)
  if(NOT EXISTS ${MORVANEL_HOST_INCLUDE}/${_dir})
    message(FATAL_ERROR "${MORVANEL_HOST_INCLUDE}/${_dir} is missing (Debian: libboost-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK ${MORVANEL_HOST_INCLUDE}/${_dir} ${MORVANEL_CROSS_INCLUDE}/${_dir} SYMBOLIC)
endforeach()
add_library(Boost::boost INTERFACE IMPORTED)
set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MORVANEL_CROSS_INCLUDE})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MORVANEL_CROSS_INCLUDE})

# Windows 10 API, Unicode, no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# GoogleTest built from Debian's sources with the cross compiler.
if(MORVANEL_TESTS)
  set(MORVANEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MORVANEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
  endif()
endif()
