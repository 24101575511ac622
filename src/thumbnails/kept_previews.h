#pragma once
// TOVKeptPreviews: pictures kept in the thumbnail cache as the preview showed them (fitted into its
// area), one per archive item or file, so that a picture seen before shows at once, sharp, while
// it is read and decoded again: an item of a solid archive may take a quarter of a second to
// reach, a photo's decode a tenth. Encrypted items are never kept. One worker thread does the
// look-ups and the fitting and hands what is kept to the stores' writer; it is joined when the
// object goes. Any thread; the handlers run on the worker and must only hand the result on.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive/archive_entry_handle.h"
#include "image/ov_bitmap.h"

// What a kept picture shows: an archive item, or a file on disk.
struct TOVPreviewSubject {
    TOVEntryHandle Item;
    std::string File;  // when Item names no item
};

class TOVKeptPreviews {
public:
    // The found picture and the size of the picture it shows (to fit it as that picture would
    // be fitted), or null when none is kept for the item.
    using TFound = std::function<void(std::shared_ptr<const TOVBitmap> picture, int originalWidth, int originalHeight)>;

    TOVKeptPreviews();
    ~TOVKeptPreviews();
    TOVKeptPreviews(const TOVKeptPreviews&) = delete;
    TOVKeptPreviews& operator=(const TOVKeptPreviews&) = delete;

    // Whether pictures can be kept at all (the process has a thumbnail cache).
    static bool Available();
    // A newer look-up replaces one that has not begun.
    void Find(const TOVPreviewSubject& subject, bool oriented, TFound found);
    // The picture shown for the item (of originalWidth x originalHeight), fitted into the area
    // before it is kept.
    void Keep(const TOVPreviewSubject& subject, bool oriented, int areaWidth, int areaHeight,
              std::shared_ptr<const TOVBitmap> picture, int originalWidth, int originalHeight);
    // Until every task given so far is done (tests).
    void Flush();

private:
    void Run();

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_, idle_;
    std::function<void()> find_;               // the latest look-up
    std::deque<std::function<void()>> keeps_;  // pictures to keep, in order
    bool busy_ = false, stopping_ = false;
    std::thread worker_;  // last: started when everything else is in place
};
