#pragma once
// The tests write their Japanese samples as UTF-8 literals.
#include <QString>

namespace bokla::test {

inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace bokla::test
