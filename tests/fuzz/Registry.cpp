/*
 * Holds the map of fuzz targets, made on first use so static registrations can fill it in any
 * order.
 */
#include "tests/fuzz/FuzzTarget.h"

namespace bokla::fuzz {

std::map<std::string, Target>& targets() {
    static std::map<std::string, Target> t;
    return t;
}

Registration::Registration(const char* name, Target target) { targets()[name] = target; }

}  // namespace bokla::fuzz
