#pragma once
// The records of the built-in file kinds. Registered once at start-up on the GUI thread, with
// the read procedures that the reader modules hand in; kinds without a reader get one that ends
// the load as aborted.
#include <map>

#include "core/file_format_registry.h"

using TOVReaderTable = std::map<TFileType, TOVReadProc>;

// Registers the built-in kinds not yet registered, in their fixed order, and installs the
// given readers (also on records registered by an earlier call).
void RegisterFileFormatTable(const TOVReaderTable& readers);

// The read procedure of kinds whose reader is not part of this system.
void UnsupportedFormatReader(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview,
                             TProgressRec& progress);

// Whether the PDF engine (absent on this platform) and the WebP engine (libwebp, linked in) serve.
bool PDFEngineAvailable();
// No video is decoded on this platform: videos are opened with the desktop's application.
bool VideoDecodingAvailable();
// Whether the record's kind has a reader here (not the stand-in that says there is none).
bool HasRealReader(const TOVFileFormatInfo& info);
bool WebPEngineAvailable();
