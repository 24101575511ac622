#pragma once
// Special folders by their classic numbers, mapped to the XDG places. Any thread.
#include <string>

enum TOVSpecialFolder {
    ovsfDesktop = 0x0000,
    ovsfPersonal = 0x0005,      // documents
    ovsfMyMusic = 0x000D,
    ovsfMyVideo = 0x000E,
    ovsfCommonAppData = 0x0023, // 35
    ovsfMyPictures = 0x0027,
};

// The folder's path without a trailing "/", or empty text when there is none.
std::string SpecialFolderPath(int folder);
std::string TemporaryFolder();
// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty
// text when neither is known.
std::string UserCacheFolder();
// The same with a trailing "/" (empty text when the desktop knows no such folder).
std::string TempFolder();
std::string DesktopFolder();
std::string DocumentsFolder();
std::string PicturesFolder();
std::string VideosFolder();
