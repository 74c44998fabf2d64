#pragma once
// A fuzz target: BOKLA_FUZZ_TARGET(name) { ... data, size ... return 0; }
// Built with libFuzzer (BOKLA_LIBFUZZER) it is the fuzzer's entry point; otherwise it is
// registered for the replay program, which runs the saved inputs under the normal build.
#include <cstddef>
#include <cstdint>

namespace bokla::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct Registration {
    Registration(const char* name, Target target);
};

}  // namespace bokla::fuzz

#ifdef BOKLA_LIBFUZZER
#define BOKLA_FUZZ_TARGET(name)                                                                    \
    static int fuzzOne(const std::uint8_t* data, std::size_t size);                               \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)             \
    {                                                                                              \
        return fuzzOne(data, size);                                                                \
    }                                                                                              \
    static int fuzzOne(const std::uint8_t* data, std::size_t size)
#else
// Named after the target: the replay compiles its targets in unity batches.
#define BOKLA_FUZZ_TARGET(name)                                                                    \
    static int fuzzOne_##name(const std::uint8_t* data, std::size_t size);                        \
    static const bokla::fuzz::Registration fuzzRegistration_##name(#name, &fuzzOne_##name);       \
    static int fuzzOne_##name(const std::uint8_t* data, std::size_t size)
#endif
