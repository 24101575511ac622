#pragma once
// The cover of a comic book or an archive of pictures: the picture whose name (without its
// extension) is "cover", else the first picture in natural order of the paths. Any thread.
#include <cstdint>

class TOVArchiveCatalog;

// The item, or -1 when the archive holds no picture.
int32_t ChooseArchiveCover(const TOVArchiveCatalog& catalog);
