if(WIN32)
    include(cmake/Windows.cmake)
    return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(pcsclite REQUIRED IMPORTED_TARGET libpcsclite)
pkg_check_modules(tinyxml REQUIRED IMPORTED_TARGET tinyxml)
add_library(tinyxml ALIAS PkgConfig::tinyxml)
add_library(readers ALIAS PkgConfig::pcsclite)

# Of p11-kit only the header <p11-kit/pkcs11.h> is used.
pkg_check_modules(p11kit REQUIRED p11-kit-1)
add_library(cryptoki INTERFACE)
target_include_directories(cryptoki SYSTEM INTERFACE ${p11kit_INCLUDE_DIRS})

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(wx INTERFACE)
target_include_directories(wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(wx INTERFACE ${wxWidgets_DEFINITIONS})
target_link_libraries(wx INTERFACE ${wxWidgets_LIBRARIES})
target_compile_options(wx INTERFACE -pthread) # as its users have it, or they cannot share its precompiled header

if(KELVARIN_TESTS)
    find_package(GTest REQUIRED)
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
    pkg_check_modules(botan REQUIRED IMPORTED_TARGET botan-2)
    pkg_check_modules(cryptopp REQUIRED IMPORTED_TARGET libcrypto++)
endif()
