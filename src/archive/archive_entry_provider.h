#pragma once
// Installs the archive layer as the image loader's way into archives (core's archive entry
// source): paths into archives are split by the archive path rules, entries are read through
// archive catalogues. Called at start-up through RegisterQuorvixServices (startup/services.h).
void RegisterArchiveEntrySource();
