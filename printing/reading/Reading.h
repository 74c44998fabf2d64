#pragma once

namespace bokla {

// Registers the reading-record, statistics and book-list screens under their navigation codes.
void registerReadingScreens();

}  // namespace bokla
