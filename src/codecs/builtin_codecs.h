#pragma once
// Registers the built-in file kinds with the readers of this module. Called once at start-up
// (application, tool, tests) on the main thread; calling it again changes nothing.
void RegisterBuiltInFileFormats();
