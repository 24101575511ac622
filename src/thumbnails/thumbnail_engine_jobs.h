#pragma once
// The thumbnail engine's private pieces of work, shared by its source files.
#include <climits>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "core/stream.h"
#include "thumbnails/thumbnail_loader.h"
#include "thumbnails/thumbnail_maker.h"

// An item a pass has extracted, waiting to be decoded, with the requests that want it (none
// when it is made ahead).
struct TOVThumbnailLoader::TReady {
    std::shared_ptr<TOVThumbArchive> archive;
    int32_t item = -1;
    std::unique_ptr<TOVStream> bytes;
    TOVThumbRequest box;
    TWanted wanted;
    uint64_t seq = 0;
};

struct TOVThumbnailLoader::TWorker {
    std::thread thread;
    TOVThumbnailMaker maker;
    // The requests the running decode serves, under the loader's lock: it is stopped only when
    // none of them is wanted any more.
    TWanted serving;
};

struct TOVThumbnailLoader::TJob {
    enum TKind { None, File, Entry, Open, Pass, Decode, FromKept, Lookup } kind = None;
    uint64_t id = 0, generation = 0;
    TOVThumbRequest request;
    std::shared_ptr<TOVThumbArchive> archive;
    int32_t item = -1;
    std::vector<int32_t> passItems;  // the items waited for; the pass adds the pictures after start
    int32_t passStart = -1;
    std::vector<std::tuple<uint64_t, uint64_t, TOVThumbRequest, int32_t>> batch;  // id, generation, request, item
    std::unique_ptr<TReady> ready;
    TOVThumbResult kept;
};

class TOVArchiveCatalog;

namespace thumbengine {
constexpr int kSpeculative = INT_MIN;  // the priority of pictures made ahead of any request
// Why an item is no picture worth a decode; none when it is one.
TOVError NotAPicture(const TOVArchiveCatalog& catalog, int32_t item);
}
