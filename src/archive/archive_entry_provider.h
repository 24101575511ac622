#pragma once
// Installs the archive layer as the image loader's way into archives (core's archive entry
// source): paths into archives are split by the archive path rules, entries are read through
// archive catalogues. Called once at start-up by the application, the tool and the tests.
void RegisterArchiveEntrySource();
