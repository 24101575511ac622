#pragma once
// Hands the readers of this module to the format table. Called once at start-up on the GUI thread.
#include "image/builtin_file_formats.h"

// The reader of each kind that this module decodes.
TOVReaderTable BuiltinReaderTable();

// Registers the built-in kinds with the readers above.
void RegisterBuiltinReaders();
