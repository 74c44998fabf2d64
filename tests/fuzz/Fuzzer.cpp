// The libFuzzer program of every target: BOKLA_FUZZ_TARGET=NAME fuzz_all [libFuzzer options]
// (one program instead of one a target: the instrumented libraries are linked once).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzTarget.h"

namespace {
bokla::fuzz::Target gTarget = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("BOKLA_FUZZ_TARGET");
    const auto& all = bokla::fuzz::targets();
    const auto it = name ? all.find(name) : all.end();
    if (it == all.end()) {
        std::fprintf(stderr, "fuzz_all: BOKLA_FUZZ_TARGET names no target; targets:");
        for (const auto& [n, t] : all) std::fprintf(stderr, " %s", n.c_str());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    gTarget = it->second;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return gTarget(data, size); }
