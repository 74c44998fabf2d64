# cmake -P cmake/FuzzList.cmake: prints "TARGET MAX_LEN" for each fuzz target, one a line,
# as CMake itself reads tests/fuzz/targets.cmake (scripts/fuzz takes its list from here).
include(${CMAKE_CURRENT_LIST_DIR}/../tests/fuzz/targets.cmake)
foreach(t ${BOKLA_FUZZ_TARGETS})
    set(len ${BOKLA_FUZZ_MAX_LEN_DEFAULT})
    if(DEFINED BOKLA_FUZZ_MAX_LEN_${t})
        set(len ${BOKLA_FUZZ_MAX_LEN_${t}})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${t} ${len}")
endforeach()
