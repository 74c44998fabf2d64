# libFuzzer targets of tests/fuzz: -DBOKLA_FUZZ=ON in a build configured with clang
# (CC=clang CXX=clang++, as scripts/fuzz does). Every library of that build is then
# instrumented for the fuzzer and built with AddressSanitizer and UBSan; the normal GCC
# build leaves the option off and builds only the replay of the saved inputs.
option(BOKLA_FUZZ "Build the libFuzzer targets (needs clang and its fuzzer runtime)" OFF)
set(BOKLA_FUZZ_ENGINE OFF)
if(BOKLA_FUZZ)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
    check_cxx_source_compiles([[
        #include <cstddef>
        #include <cstdint>
        extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
    ]] BOKLA_HAVE_LIBFUZZER)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND BOKLA_HAVE_LIBFUZZER)
        set(BOKLA_FUZZ_ENGINE ON)
        # Not optimised: with the sanitizers, -O2 made each unit three times dearer to compile
        # (most of this build's time) and the targets only run a few seconds. Line tables
        # keep the file and line in a crash's stack.
        foreach(lang C CXX)
            set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O0 -gline-tables-only -DNDEBUG")
        endforeach()
        add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
        add_link_options(-fsanitize=address,undefined)
    else()
        message(WARNING "BOKLA_FUZZ: no clang with a fuzzer runtime (libclang-rt-dev); fuzz targets left out")
    endif()
endif()
