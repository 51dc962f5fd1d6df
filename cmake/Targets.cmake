# Targets take their sources from their folders, so adding a file needs no edit here or anywhere else.

# Adds those of the given folders that hold a CMakeLists.txt, in order.
function(kelvarin_subdirectories)
    foreach(folder IN LISTS ARGN)
        file(GLOB listfile CONFIGURE_DEPENDS ${folder}/CMakeLists.txt)
        if(listfile)
            add_subdirectory(${folder})
        endif()
    endforeach()
endfunction()

# kelvarin_sources(<variable> <folder>...)
# The .cpp files below the folders, except in subfolders that are targets of their own.
function(kelvarin_sources variable)
    set(sources)
    foreach(folder IN LISTS ARGN)
        get_filename_component(folder ${folder} ABSOLUTE)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp)
        file(GLOB_RECURSE listfiles CONFIGURE_DEPENDS ${folder}/*/CMakeLists.txt)
        foreach(source IN LISTS found)
            set(nested OFF)
            foreach(listfile IN LISTS listfiles)
                cmake_path(GET listfile PARENT_PATH other)
                cmake_path(IS_PREFIX other ${source} nested)
                if(nested)
                    break()
                endif()
            endforeach()
            if(NOT nested)
                list(APPEND sources ${source})
            endif()
        endforeach()
    endforeach()
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/empty.cpp CONTENT "")

# kelvarin_library(<name> [WX] [HOT] [LINK <library>...])
# A static library of the current folder. WX: it draws windows. HOT: it is optimised in the checked builds too.
function(kelvarin_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "WX;HOT" "" "LINK")
    kelvarin_sources(sources .)
    if(NOT sources)
        set(sources ${PROJECT_BINARY_DIR}/empty.cpp)
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_LINK})
    if(arg_HOT)
        target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O1>)
    endif()
    if(arg_WX)
        target_link_libraries(${name} PUBLIC wx)
        target_precompile_headers(${name} REUSE_FROM wx_header)
    endif()
endfunction()

# Where the machine's settings.ini lies: etc/kelvarin under the prefix, or below an absolute CMAKE_INSTALL_SYSCONFDIR
# (a system package gives /etc). The programs read it there, so it is fixed when the tree is configured.
if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
    set(KELVARIN_SETTINGS_FOLDER ${CMAKE_INSTALL_SYSCONFDIR}/kelvarin)
else()
    set(KELVARIN_SETTINGS_FOLDER ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/kelvarin)
endif()

# kelvarin_install(<target>...)
# The product's binaries find each other by their relative paths, so they are installed as they are built: in bin/ and
# lib/ of one folder.
set(KELVARIN_INSTALL_DIR lib/kelvarin)
function(kelvarin_install)
    install(TARGETS ${ARGN}
        RUNTIME DESTINATION ${KELVARIN_INSTALL_DIR}/bin LIBRARY DESTINATION ${KELVARIN_INSTALL_DIR}/lib)
endfunction()

if(NOT WIN32)
    add_library(wx_header OBJECT EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/empty.cpp)
    target_link_libraries(wx_header PRIVATE wx)
    target_precompile_headers(wx_header PRIVATE <wx/wx.h> <functional> <map> <memory> <optional> <span> <vector>)
endif()

# kelvarin_exports(<target> <map>)
# Exports from a shared library exactly the functions that the global list of the version script <map> names: on
# Windows through a module-definition file made from it.
function(kelvarin_exports target map)
    get_filename_component(map ${map} ABSOLUTE)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    if(WIN32)
        file(READ ${map} text)
        string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" names "${text}")
        string(REGEX REPLACE "[ \t\r\n]+" "" names "${names}")
        string(REPLACE ";" "\n    " names "${names}")
        set(definitions ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
        file(CONFIGURE OUTPUT ${definitions} CONTENT "EXPORTS\n    ${names}\n")
        target_sources(${target} PRIVATE ${definitions})
    else()
        target_link_options(${target} PRIVATE LINKER:--version-script=${map})
    endif()
endfunction()

# kelvarin_tests(<name> LABEL <label> FOLDERS <folder>... [LINK <library>...])
# One GoogleTest program. The label tells scripts/test in which build it runs: `unit` under the address and
# undefined-behaviour sanitizers and on the release build, `threads` under the thread sanitizer, `e2e` on the release
# build.
# The target <label>_programs builds all programs of a label.
function(kelvarin_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "FOLDERS;LINK")
    kelvarin_sources(sources ${arg_FOLDERS})
    if(NOT sources)
        set(sources ${PROJECT_BINARY_DIR}/empty.cpp)
    endif()
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE test_support ${arg_LINK} GTest::gmock_main)
    target_compile_options(${name} PRIVATE -O0 -U_FORTIFY_SOURCE)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    add_dependencies(${arg_LABEL}_programs ${name})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES LABELS ${arg_LABEL} TIMEOUT 600)
endfunction()
