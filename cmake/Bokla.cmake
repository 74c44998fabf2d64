# One static library per folder, sources picked up from the folder itself.
set(BOKLA_PCH_HEADERS
    <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant> <QtCore/QDateTime>
    <QtCore/QList> <QtCore/QHash> <QtCore/QFile> <QtCore/QDir> <QtCore/QTimer>
    <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QPushButton>
    <QtWidgets/QLineEdit> <QtWidgets/QComboBox> <QtWidgets/QApplication>
    <string> <vector> <memory> <functional> <stdexcept>)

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
    target_precompile_headers(${name} PRIVATE ${BOKLA_PCH_HEADERS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# bokla_test(name DIR dir LIBS lib...): one binary per test folder.
function(bokla_test name)
    cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.h)
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE bokla_testsupport ${A_LIBS})
    target_precompile_headers(${name} REUSE_FROM bokla_testsupport)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;BOKLA_SOURCE_DIR=${CMAKE_SOURCE_DIR};BOKLA_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
        TIMEOUT 900)
endfunction()
