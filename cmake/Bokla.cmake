# One static library per folder, sources picked up from the folder itself.
# BOKLA_PCH OFF leaves out the precompiled headers, so ccache can share objects between checkouts.
option(BOKLA_PCH "Precompiled Qt headers per library" ON)
set(BOKLA_PCH_HEADERS
    <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant> <QtCore/QDateTime>
    <QtCore/QList> <QtCore/QHash> <QtCore/QFile> <QtCore/QDir> <QtCore/QTimer>
    <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QPushButton>
    <QtWidgets/QLineEdit> <QtWidgets/QComboBox> <QtWidgets/QApplication>
    <string> <vector> <memory> <functional> <stdexcept>)

# Without precompiled headers the same list is included as a plain header, so a unit that
# leans on it still compiles.
function(bokla_plain_pch_header out extra)
    set(text "")
    foreach(h ${BOKLA_PCH_HEADERS} ${extra})
        string(APPEND text "#include ${h}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${out} CONTENT "#pragma once\n${text}")
endfunction()
if(NOT BOKLA_PCH)
    bokla_plain_pch_header(${CMAKE_BINARY_DIR}/bokla_pch.h "")
    bokla_plain_pch_header(${CMAKE_BINARY_DIR}/bokla_pch_test.h "<gtest/gtest.h>")
else()
    # One precompiled header for every library: the libraries share flags, so compiling it
    # once per library (10-20 s each) bought nothing.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/bokla_pch.cpp CONTENT "")
    add_library(bokla_pch OBJECT ${CMAKE_BINARY_DIR}/bokla_pch.cpp)
    target_link_libraries(bokla_pch PRIVATE Qt6::Widgets)
    target_precompile_headers(bokla_pch PRIVATE ${BOKLA_PCH_HEADERS})
    set_target_properties(bokla_pch PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
endif()
function(bokla_headers name visibility)
    if(BOKLA_PCH AND NOT ARGN)
        target_precompile_headers(${name} REUSE_FROM bokla_pch)
    elseif(BOKLA_PCH)
        target_precompile_headers(${name} ${visibility} ${BOKLA_PCH_HEADERS} ${ARGN})
    elseif(ARGN)
        target_compile_options(${name} ${visibility} $<$<COMPILE_LANGUAGE:CXX>:-include ${CMAKE_BINARY_DIR}/bokla_pch_test.h>)
    else()
        target_compile_options(${name} ${visibility} $<$<COMPILE_LANGUAGE:CXX>:-include ${CMAKE_BINARY_DIR}/bokla_pch.h>)
    endif()
endfunction()

# bokla_library(name DIRS dir... LIBS lib... EXCLUDE file...): a program's main is excluded.
function(bokla_library name)
    cmake_parse_arguments(A "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
    set(srcs)
    foreach(d ${A_DIRS})
        cmake_path(ABSOLUTE_PATH d BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE dir)
        string(REGEX REPLACE "/$" "" dir "${dir}")
        file(GLOB s CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        list(APPEND srcs ${s})
    endforeach()
    foreach(x ${A_EXCLUDE})
        list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    endforeach()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
    bokla_headers(${name} PRIVATE)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD ${BOKLA_UNITY})
endfunction()

# Code that only tests run (tests, their support and fakes) is not optimised: it is a third
# of the build, and its speed is the database's and the libraries', which keep -O2.
function(bokla_test_code name)
    # A fixture in one file's anonymous namespace lands in another file of its unity batch.
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
        target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
    endif()
endfunction()

# bokla_test(name DIR dir LIBS lib...): one binary per test folder.
function(bokla_test name)
    cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.h)
    add_executable(${name} ${srcs})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${BOKLA_UNITY} UNITY_BUILD_BATCH_SIZE 16)
    target_link_libraries(${name} PRIVATE bokla_testsupport ${A_LIBS})
    bokla_test_code(${name})
    if(BOKLA_PCH)
        target_precompile_headers(${name} REUSE_FROM bokla_testsupport)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;BOKLA_SOURCE_DIR=${CMAKE_SOURCE_DIR};BOKLA_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
        TIMEOUT 900)
endfunction()

# AUTOMOC only for targets with a source that declares a meta-object: for the others the scan
# and an empty mocs unit cost seconds each, on some forty targets.
function(bokla_automoc_where_needed dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
            continue()
        endif()
        get_target_property(automoc ${t} AUTOMOC)
        if(NOT automoc)
            continue()
        endif()
        get_target_property(srcs ${t} SOURCES)
        get_target_property(sdir ${t} SOURCE_DIR)
        set(need OFF)
        foreach(f ${srcs})
            cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${sdir} OUTPUT_VARIABLE p)
            if(EXISTS ${p})
                file(STRINGS ${p} hit REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
                if(hit)
                    set(need ON)
                    break()
                endif()
            endif()
        endforeach()
        set_target_properties(${t} PROPERTIES AUTOMOC ${need})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(d ${subdirs})
        bokla_automoc_where_needed(${d})
    endforeach()
endfunction()
