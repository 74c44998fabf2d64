#pragma once
// A fuzz target: BOKLA_FUZZ_TARGET(name) { ... data, size ... return 0; }
// Registered by name for the two programs that hold every target: the libFuzzer program
// (fuzz_all, Fuzzer.cpp) and the replay of saved inputs under the normal build (Replay.cpp).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace bokla::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct Registration {
    Registration(const char* name, Target target);
};
// Every target of the program, by name.
std::map<std::string, Target>& targets();

}  // namespace bokla::fuzz

// Named after the target: the fuzzer and the replay each hold every target, compiled in
// unity batches; the fuzzer runs the one that BOKLA_FUZZ_TARGET names.
#define BOKLA_FUZZ_TARGET(name)                                                                                        \
    static int fuzzOne_##name(const std::uint8_t* data, std::size_t size);                                             \
    static const bokla::fuzz::Registration fuzzRegistration_##name(#name, &fuzzOne_##name);                            \
    static int fuzzOne_##name(const std::uint8_t* data, std::size_t size)
