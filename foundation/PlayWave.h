#pragma once
// Sounds of the program folder.
#include <QString>
#include <functional>

namespace bokla {

void cpPlayWave(const QString& fileName);
// Tests hear the sounds here instead of the sound device: the hook gets each file that
// cpPlayWave would play (after the check that it exists).
using TPlayWaveHook = std::function<void(const QString& fileName)>;
void setPlayWaveHook(TPlayWaveHook hook);

}  // namespace bokla
