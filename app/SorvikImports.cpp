// Linked into BoklaDesk: the three "Ex" forms are bound when the program loads, so
// that it does not start without the search library.
#include "marcsearch/SorvikLink.h"

extern "C" __attribute__((used)) const void* const boklaSorvikImports[] = {
    reinterpret_cast<const void*>(&searchDataEx),
    reinterpret_cast<const void*>(&searchDataEx2),
    reinterpret_cast<const void*>(&searchDataEx3),
};
