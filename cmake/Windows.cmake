# What the Windows build takes from the Debian packages of the cross compiler and Wine. wxWidgets, OpenSSL and the
# other oracles have no such package: the manager, the prompter and the tests that need them stay on Linux.

find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The system's DLLs that the platform layer calls; CryptoAPI and the RPC runtime are loaded at run time.
add_library(readers INTERFACE)
target_link_libraries(readers INTERFACE winscard)

# TinyXML from Debian's source package, with Debian's patches, which also make it use the STL.
set(tinyxml_source ${PROJECT_BINARY_DIR}/tinyxml)
if(NOT EXISTS ${tinyxml_source}/tinyxml.h)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/tinyxml-source ${tinyxml_source} COMMAND_ERROR_IS_FATAL ANY)
endif()
add_library(tinyxml STATIC ${tinyxml_source}/tinyxml.cpp ${tinyxml_source}/tinyxmlparser.cpp
    ${tinyxml_source}/tinyxmlerror.cpp ${tinyxml_source}/tinystr.cpp)
target_include_directories(tinyxml SYSTEM PUBLIC ${tinyxml_source})
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
target_compile_options(tinyxml PRIVATE -w)

# The header of the host's p11-kit serves: on Windows it packs the structures, and CK_ULONG has 4 bytes there.
find_path(p11kit_header p11-kit/pkcs11.h PATHS /usr/include/p11-kit-1 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(cryptoki INTERFACE)
target_include_directories(cryptoki SYSTEM INTERFACE ${p11kit_header})

# The DLLs need none of the compiler's own.
add_link_options(-static)

if(KELVARIN_TESTS)
    set(gtest_disable_pthreads OFF CACHE BOOL "")
    set(INSTALL_GTEST OFF CACHE BOOL "")
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
