/*
 * Fixed numeric identifiers of the built-in picture and document kinds, used as TFileType values.
 * Format detection and the format list compare against them, and the value 0 is treated as no
 * kind.
 */
#pragma once
// Identifiers of the built-in file kinds (the archive kind ftZIP and the video kinds are in
// core/file_format_registry.h).
#include "core/file_format_registry.h"

constexpr TFileType ftTIFF = 1;
constexpr TFileType ftGIF = 2;
constexpr TFileType ftJPEG = 3;
constexpr TFileType ftPCX = 4;
constexpr TFileType ftBMP = 5;
constexpr TFileType ftICO = 6;
constexpr TFileType ftCUR = 7;
constexpr TFileType ftPNG = 8;
constexpr TFileType ftWMF = 9;
constexpr TFileType ftEMF = 10;
constexpr TFileType ftTGA = 11;
constexpr TFileType ftPXM = 12;
constexpr TFileType ftJP2 = 13;
constexpr TFileType ftJ2K = 14;
constexpr TFileType ftAVI = 15;
constexpr TFileType ftWBMP = 16;
constexpr TFileType ftPS = 17;
constexpr TFileType ftPDF = 18;
constexpr TFileType ftDCX = 19;
constexpr TFileType ftRAW = 20;
constexpr TFileType ftBMPRAW = 21;
// The numbers 22, 23 and 30 are left out of the sequence.
constexpr TFileType ftPSD = 24;
constexpr TFileType ftOVV = 25;
constexpr TFileType ftLYR = 26;
constexpr TFileType ftALL = 27;
constexpr TFileType ftDICOM = 28;
constexpr TFileType ftHDP = 29;
constexpr TFileType ftSVG = 31;
constexpr TFileType ftDDS = 32;
constexpr TFileType ftHEIF = 33;
constexpr TFileType ftWEBP = 34;
constexpr TFileType ftAVIF = 35;
constexpr TFileType ftJXL = 36;

// Kinds the format plug-in library would add.
constexpr TFileType ftPlugInHEIF = 8197;
// The plug-in kinds lie far above the built-in range, so they cannot collide with it.
constexpr TFileType ftPlugInWEBP = 8202;
constexpr TFileType ftPlugInSVG = 8214;
