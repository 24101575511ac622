#pragma once
// Each command's synopsis, with every option it takes: the tool's usage text and each command's
// usage error print the same words. Exit status: 0 done, 1 failed, 2 usage.
namespace usage {
constexpr const char* kPlugIn = "plugin";
constexpr const char* kList = "list ARCHIVE [--password P] [--charset NAME]";
constexpr const char* kExtract = "extract ARCHIVE DEST [--flat] [--overwrite] [--password P] [INDEX...]";
constexpr const char* kCat = "cat ARCHIVE INNER-PATH [--password P]";
constexpr const char* kInfo = "info FILE";
constexpr const char* kDecode = "decode FILE OUT.pam [--size WxH] [--frame N]";
constexpr const char* kThumbs = "thumbs ARCHIVE [--size N] [--threads N] [--out DIR] [--password P] [--no-cache]";
constexpr const char* kCache = "cache [--clear]";
}  // namespace usage
