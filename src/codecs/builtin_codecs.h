#pragma once
// Registers the built-in file kinds with the readers of this module. Called at start-up through
// RegisterQuorvixServices (startup/services.h), alone by the codecs' own tests; calling it again
// changes nothing.
void RegisterBuiltInFileFormats();
