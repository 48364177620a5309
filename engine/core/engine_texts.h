// Texts the engine shows, loaded by id from the registered client's language module and kept
// in one cache that strings and TEXT resources share (one id holds one of the two).
#pragma once

#include "qvwin/types.h"

// The text shown when a string or TEXT resource cannot be loaded.
#define ENGINE_TEXT_NOT_FOUND "String Not Found!"

// String `id` of the language module, cached; "String Not Found!" when missing or empty.
// The text stays owned by the cache until FreeEngineTexts.
const char* LoadEngineString(UINT id);
// TEXT resource `id` of the language module, cached, ending in two zero bytes;
// "String Not Found!" when missing or empty.
const char* LoadEngineTextResource(UINT id);
// Frees every cached text and empties the cache.
void FreeEngineTexts();
