// The persistent thumbnail cache: pictures back as stored (alpha kept), every key field and every
// change of the archive file a miss, rows of a rewritten archive dropped, least recently used
// rows evicted first, threads and two processes at once, another process's long write,
// damaged or foreign files set aside, a folder that cannot be used, emptying; and the thumbnail
// codec's refusal of damaged bytes.
#include "thumbnails/thumbnail_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/test_support.h"
#include "thumbnails/thumbnail_codec.h"

namespace {

namespace fs = std::filesystem;

// A smooth picture (lossy WebP keeps it close); seed shifts it so that entries differ.
std::shared_ptr<TOVBitmap> Picture(int width, int height, int seed, TOVPixelFormat format = ov24RGB, int alphaKind = 0) {
    // The bitmap is always allocated as 24-bit RGB in memory: red rises with x, green with y, and
    // blue with seed * 37 + (x + y) / 2, so neighbouring seeds differ.
    auto bitmap = std::make_shared<TOVBitmap>();
    bitmap->SetLocation(ovMemory);
    EXPECT_TRUE(bitmap->Allocate(width, height, ov24RGB));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(x * 255 / width);
            row[3 * x + 1] = uint8_t(y * 255 / height);
            row[3 * x + 2] = uint8_t(seed * 37 + (x + y) / 2);
        }
    }
    // Other formats are reached by converting the finished RGB picture.
    if (format != ov24RGB) bitmap->SetPixelFormat(format);
    // Kind 1 fills alpha with a left-to-right ramp from 0 to 255. Kind 2 fills it with 255
    // everywhere, so a channel exists even though it hides nothing.
    if (alphaKind != 0) {
        TOVBitmap* alpha = bitmap->AlphaChannel();
        for (int y = 0; y < height; ++y) {
            uint8_t* row = alpha->ScanLine(y);
            for (int x = 0; x < width; ++x) row[x] = alphaKind == 1 ? uint8_t(x * 255 / (width - 1)) : 255;
        }
    }
    return bitmap;
}

// Sizes and date move with seed so a mixed-up row shows; seed 3 gives an original of 4003 x 3000
// dated 45003.25.
TOVThumbResult Thumb(int seed, int width = 130, int height = 98) {
    TOVThumbResult result;
    result.Bitmap = Picture(width, height, seed);
    result.OriginalWidth = 4000 + seed;
    result.OriginalHeight = 3000;
    result.ExifDate = 45000.25 + seed;
    return result;
}

// Every item field moves with item and HasCRC is set. The box is 130 x 130, with only the
// orientation flag.
TOVThumbCacheKey Key(const std::string& archive, int item) {
    TOVThumbCacheKey key;
    key.Archive = TOVArchiveIdentity::OfFile(archive);
    key.ItemPath = "photos/p" + std::to_string(item) + ".jpg";
    key.ItemSize = 100000 + item;
    key.ItemModified = 133000000000000000ull + uint64_t(item);
    key.ItemCRC = 0xC0FFEE00u + uint32_t(item);
    key.HasCRC = true;
    key.BoxWidth = 130, key.BoxHeight = 130;
    key.Flags = kThumbKeyOriented;
    return key;
}

std::vector<TOVThumbCacheKey> Keys(const std::string& archive, int first, int count) {
    std::vector<TOVThumbCacheKey> keys;
    for (int i = first; i < first + count; ++i) keys.push_back(Key(archive, i));
    return keys;
}

void StoreAll(TOVThumbnailCache& cache, const std::vector<TOVThumbCacheKey>& keys, int width = 130, int height = 98) {
    std::vector<std::pair<TOVThumbCacheKey, TOVThumbResult>> entries;
    // Thumbnails are numbered by position, so each batch reuses seeds from 0; the whole batch goes
    // into a single Store call.
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], Thumb(int(i), width, height));
    cache.Store(entries);
}

int CountTrue(const std::vector<bool>& values) { return int(std::count(values.begin(), values.end(), true)); }

// A disk that fills up on demand: SQLite's default file system with every write answering
// SQLITE_FULL while Full is set. Installed as the default for the connections opened meanwhile.
class TFillingDisk {
public:
    // Copies SQLite's current default VFS, replaces only xOpen, and registers the copy as the new
    // default. Only connections opened while this object lives go through it.
    TFillingDisk() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "filling-disk";
        // Each file SQLite allocates is a TFile followed by the real VFS's own file struct, which
        // Open points real at (ours + 1).
        vfs_.szOsFile = int(sizeof(TFile)) + real_->szOsFile;
        vfs_.xOpen = &Open;
        vfs_.pAppData = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Dropping the copy and registering the saved VFS as default again restores the state found at
    // construction.
    ~TFillingDisk() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    // Shared by every file opened through the copy; the test sets and clears it around a store.
    static inline std::atomic<bool> Full{false};

private:
    struct TFile {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<TFile*>(file)->real; }
    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<TFillingDisk*>(vfs->pAppData);
        auto* ours = reinterpret_cast<TFile*>(file);
        ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
        const int code = self->real_->xOpen(self->real_, name, ours->real, flags, outFlags);
        // When the real open leaves no methods, none are exposed either, so SQLite does not call
        // close on a file that never opened.
        ours->base.pMethods = ours->real->pMethods ? &kMethods : nullptr;
        return code;
    }
    static int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        // Only writes consult Full. Reads, locks and shared memory go straight through, so the
        // database stays readable while writes fail.
        return Full ? SQLITE_FULL : Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
    }
    // A version 3 method table whose every slot forwards to the real file, except xWrite.
    static constexpr sqlite3_io_methods kMethods{
        3,
        [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
        [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) { return Real(f)->pMethods->xRead(Real(f), data, amount, offset); },
        &Write,
        [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
        [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
        [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
        [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
        [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); },
        [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
        [](sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); },
        [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) { return Real(f)->pMethods->xFetch(Real(f), offset, amount, out); },
        [](sqlite3_file* f, sqlite3_int64 offset, void* page) { return Real(f)->pMethods->xUnfetch(Real(f), offset, page); },
    };
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
};

// Mean absolute difference of the colour bytes (of the pixels that are not fully transparent).
double MeanDifference(const TOVBitmap& a, const TOVBitmap& b) {
    // Transparency is taken from b alone; a and b must share a size and use 3 bytes per pixel.
    const TOVBitmap* alpha = b.ExistingAlphaChannel();
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* ra = a.ScanLine(y);
        const uint8_t* rb = b.ScanLine(y);
        for (int x = 0; x < a.Width(); ++x) {
            if (alpha && alpha->ScanLine(y)[x] == 0) continue;
            for (int c = 0; c < 3; ++c) sum += std::abs(int(ra[3 * x + c]) - int(rb[3 * x + c]));
            count += 3;
        }
    }
    // Returns zero when every pixel was skipped, rather than dividing by zero.
    return count ? sum / double(count) : 0;
}

void Touch(const std::string& path, int64_t seconds) {
    // Sets both access and modification time to whole seconds, so files written at different
    // moments can carry equal times.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ThumbnailCache : public ::testing::Test {
protected:
    void SetUp() override {
        archive = dir / "album.zip";
        // The archive is 5000 bytes dated 1700000000. The miss cases rebuild files with these
        // exact values to match or to differ.
        testsupport::WriteFile(archive, std::string(5000, 'z'));
        Touch(archive, 1700000000);
    }
    std::string Folder() const { return dir / "cache"; }
    testsupport::TempDir dir;
    std::string archive;
};

TEST_F(ThumbnailCache, PictureSizeAndDateComeBackAsStored) {
    struct Case {
        const char* name;
        TOVPixelFormat format;
        int alphaKind;  // 0 none, 1 a gradient, 2 fully opaque
    };
    const Case cases[] = {{"colour", ov24RGB, 0}, {"alpha", ov24RGB, 1}, {"opaque alpha", ov24RGB, 2}, {"gray", ov8g, 0}};
    TOVThumbnailCache cache(Folder());
    ASSERT_TRUE(cache.Enabled());
    EXPECT_EQ(cache.FileName(), Folder() + "/thumbnails-v1.db");
    // The cache creates its folder readable, writable and searchable by the owner only.
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    int item = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOVThumbResult stored = Thumb(item, 97, 61);
        stored.Bitmap = Picture(97, 61, item, c.format, c.alphaKind);
        // The entry handle is emptied before storing; only picture, sizes, date and password
        // generation are checked on the way back.
        stored.Entry = TOVEntryHandle();
        const TOVThumbCacheKey key = Key(archive, item++);
        cache.Store({{key, stored}});

        const auto found = cache.Find({key});
        ASSERT_EQ(found.size(), 1u);
        ASSERT_TRUE(found[0] && found[0]->Bitmap);
        const TOVBitmap& bitmap = *found[0]->Bitmap;
        // Gray and RGB input both come back as 24-bit RGB.
        EXPECT_EQ(bitmap.PixelFormat(), ov24RGB);
        EXPECT_EQ(bitmap.Width(), 97);
        EXPECT_EQ(bitmap.Height(), 61);
        EXPECT_EQ(found[0]->OriginalWidth, stored.OriginalWidth);
        EXPECT_EQ(found[0]->OriginalHeight, stored.OriginalHeight);
        EXPECT_EQ(found[0]->ExifDate, stored.ExifDate);
        EXPECT_EQ(found[0]->PasswordGeneration, 0u);

        TOVBitmap expected;
        expected.SetLocation(ovMemory);
        // The reference is the stored picture converted to RGB, so gray input is compared in its
        // RGB form.
        expected.Assign(*stored.Bitmap);
        expected.SetPixelFormat(ov24RGB);
        // Lossy colour may drift, but on average by less than 3 of 255 per byte.
        EXPECT_LT(MeanDifference(expected, bitmap), 3.0);
        const TOVBitmap* alpha = bitmap.ExistingAlphaChannel();
        // An alpha channel comes back whenever one was stored, even a fully opaque one, and its
        // bytes must match exactly.
        ASSERT_EQ(alpha != nullptr, c.alphaKind != 0);
        if (!alpha) continue;
        const TOVBitmap* original = stored.Bitmap->ExistingAlphaChannel();
        for (int y = 0; y < 61; ++y)
            ASSERT_EQ(0, std::memcmp(alpha->ScanLine(y), original->ScanLine(y), 97)) << "alpha row " << y;
    }
}

TEST_F(ThumbnailCache, AnyKeyFieldOrChangeOfTheArchiveIsAMiss) {
    using TChange = std::function<void(TOVThumbCacheKey& key, const std::string& file)>;
    struct Case {
        const char* name;
        TChange change;
        bool hit;
    };
    // Each case stores one thumbnail for a fresh archive, then asks with a changed key. Only a key
    // rebuilt from the unchanged file may hit.
    const Case cases[] = {
        {"the same", [](TOVThumbCacheKey&, const std::string&) {}, true},
        {"the same file looked at again",
         [](TOVThumbCacheKey& key, const std::string& file) { key.Archive = TOVArchiveIdentity::OfFile(file); }, true},
        {"another box width", [](TOVThumbCacheKey& key, const std::string&) { key.BoxWidth = 256; }, false},
        {"another box height", [](TOVThumbCacheKey& key, const std::string&) { key.BoxHeight = 96; }, false},
        {"not oriented", [](TOVThumbCacheKey& key, const std::string&) { key.Flags = 0; }, false},
        {"embedded allowed", [](TOVThumbCacheKey& key, const std::string&) { key.Flags |= kThumbKeyEmbedded; }, false},
        {"enlarged", [](TOVThumbCacheKey& key, const std::string&) { key.Flags |= kThumbKeyEnlarged; }, false},
        {"another item", [](TOVThumbCacheKey& key, const std::string&) { key.ItemPath += "x"; }, false},
        {"another item size", [](TOVThumbCacheKey& key, const std::string&) { ++key.ItemSize; }, false},
        {"another item time", [](TOVThumbCacheKey& key, const std::string&) { ++key.ItemModified; }, false},
        {"another CRC", [](TOVThumbCacheKey& key, const std::string&) { key.ItemCRC ^= 1; }, false},
        {"no CRC", [](TOVThumbCacheKey& key, const std::string&) { key.HasCRC = false; }, false},
        {"archive rewritten",
         [](TOVThumbCacheKey& key, const std::string& file) {
             // The bytes, size and time are the same, but a new file is renamed over the path; the
             // cache is expected to tell the two apart.
             testsupport::WriteFile(file + ".new", std::string(5000, 'z'));
             Touch(file + ".new", 1700000000);
             fs::rename(file + ".new", file);
             key.Archive = TOVArchiveIdentity::OfFile(file);
         },
         false},
        {"archive renamed",
         [](TOVThumbCacheKey& key, const std::string& file) {
             fs::rename(file, file + ".moved");
             key.Archive = TOVArchiveIdentity::OfFile(file + ".moved");
         },
         false},
        {"archive changed in place, same size",
         [](TOVThumbCacheKey& key, const std::string& file) {
             testsupport::WriteFile(file, std::string(5000, 'y'));
             // The size stays the same and the time moves one second later.
             Touch(file, 1700000001);
             key.Archive = TOVArchiveIdentity::OfFile(file);
         },
         false},
        {"archive gone",
         [](TOVThumbCacheKey& key, const std::string& file) {
             fs::remove(file);
             // The identity of a now missing file must not match the stored one.
             key.Archive = TOVArchiveIdentity::OfFile(file);
         },
         false},
    };
    TOVThumbnailCache cache(Folder());
    ASSERT_TRUE(cache.Enabled());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir / "a";
        file += std::to_string(n++) + ".zip";
        testsupport::WriteFile(file, std::string(5000, 'z'));
        Touch(file, 1700000000);
        const TOVThumbCacheKey stored = Key(file, 1);
        cache.Store({{stored, Thumb(1)}});
        TOVThumbCacheKey asked = stored;
        c.change(asked, file);
        // Find and Contains must agree in every case.
        EXPECT_EQ(cache.Find({asked})[0].has_value(), c.hit);
        EXPECT_EQ(cache.Contains({asked})[0], c.hit);
    }
    // Without the archive's identity nothing is kept: a later change could not be seen.
    const TOVThumbCacheKey unknown = Key(dir / "missing.zip", 1);
    // A file that does not exist has no Known identity, so Store must skip this key.
    ASSERT_FALSE(unknown.Archive.Known());
    cache.Store({{unknown, Thumb(1)}});
    EXPECT_FALSE(cache.Contains({unknown})[0]);
}

TEST_F(ThumbnailCache, StoringForARewrittenArchiveDropsTheOldRows) {
    const std::string other = dir / "other.zip";
    testsupport::WriteFile(other, "other");
    TOVThumbnailCache cache(Folder());
    const std::vector<TOVThumbCacheKey> old = Keys(archive, 0, 5);
    StoreAll(cache, old);
    StoreAll(cache, Keys(other, 0, 3));

    // Writing 6000 bytes instead of 5000 changes the archive's size, and with it its identity.
    testsupport::WriteFile(archive, std::string(6000, 'n'));
    const std::vector<TOVThumbCacheKey> renewed = Keys(archive, 0, 1);
    ASSERT_NE(renewed[0].Archive.Size, old[0].Archive.Size);
    // One row stored under the new identity removes all five old rows. The other archive's three
    // stay, so 1 + 3 = 4 entries remain.
    StoreAll(cache, renewed);
    EXPECT_EQ(CountTrue(cache.Contains(old)), 0);
    EXPECT_EQ(CountTrue(cache.Contains(renewed)), 1);
    EXPECT_EQ(CountTrue(cache.Contains(Keys(other, 0, 3))), 3);
    EXPECT_EQ(cache.Usage().Entries, 4);
}

TEST_F(ThumbnailCache, EvictionKeepsTheRecentlyUsed) {
    TOVThumbnailCache cache(Folder());
    const std::vector<TOVThumbCacheKey> first = Keys(archive, 0, 20);
    StoreAll(cache, first);
    const int64_t firstBytes = cache.Usage().Bytes;
    ASSERT_GT(firstBytes, 0);
    // The cap is a third above what 20 entries took (30000 bytes would give 40000), so ten more
    // entries overflow it.
    cache.SetCapBytes(firstBytes * 4 / 3);

    const std::vector<TOVThumbCacheKey> used = {first[0], first[1], first[2]};
    // Finding these three marks them as recently used, ahead of the other 17.
    ASSERT_EQ(cache.Find(used).size(), 3u);
    const std::vector<TOVThumbCacheKey> second = Keys(archive, 20, 10);
    StoreAll(cache, second);

    EXPECT_EQ(CountTrue(cache.Contains(used)), 3);
    EXPECT_EQ(CountTrue(cache.Contains(second)), 10);
    const std::vector<bool> rest = cache.Contains(std::vector<TOVThumbCacheKey>(first.begin() + 3, first.end()));
    // Eviction removed some of the unused first entries, beginning with first[3], the oldest of
    // them.
    EXPECT_LT(CountTrue(rest), 17);
    EXPECT_FALSE(rest[0]) << "the oldest unused one goes first";
    const TOVThumbnailCache::TUsage usage = cache.Usage();
    // Eviction goes below the cap, to at most nine tenths of it, e.g. 36000 of 40000.
    EXPECT_LE(usage.Bytes, cache.CapBytes() * 9 / 10);
    // The entries left are the 3 used, the 10 new, and those unused ones that survived.
    EXPECT_EQ(usage.Entries, 13 + CountTrue(rest));
}

TEST_F(ThumbnailCache, TwoProcessesWriteAtOnce) {
    constexpr int kPerChild = 300;
    std::vector<std::string> archives = {dir / "one.zip", dir / "two.zip"};
    for (const std::string& file : archives) testsupport::WriteFile(file, file);
    std::vector<pid_t> children;
    for (const std::string& file : archives) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child works through its own cache object on the shared folder. It leaves with _exit
        // so it runs no exit handlers of its own, after the inner scope has closed the cache.
        // Status 2 means the cache was off; 3 means some of its own rows were missing.
        if (pid == 0) {
            int status = 0;
            {
                TOVThumbnailCache cache(Folder());
                if (!cache.Enabled()) ::_exit(2);
                // 300 rows go in as 15 stores of 20 small 32 x 24 pictures, interleaved with the
                // other child's.
                for (int first = 0; first < kPerChild; first += 20) StoreAll(cache, Keys(file, first, 20), 32, 24);
                if (CountTrue(cache.Contains(Keys(file, 0, kPerChild))) != kPerChild) status = 3;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    TOVThumbnailCache cache(Folder());
    for (const std::string& file : archives) {
        const auto found = cache.Find(Keys(file, 0, kPerChild));
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& f) { return f.has_value(); }), kPerChild);
    }
    // Neither child lost the other's rows: 300 + 300.
    EXPECT_EQ(cache.Usage().Entries, 2 * kPerChild);
}

TEST_F(ThumbnailCache, ThreadsShareOneCache) {
    TOVThumbnailCache cache(Folder());
    constexpr int kBatches = 8, kPerBatch = 40;
    std::atomic<int> stored{0};
    // A single writer stores 8 batches of 40 and publishes the count only after each Store
    // returns.
    std::thread writer([&] {
        for (int b = 0; b < kBatches; ++b) {
            StoreAll(cache, Keys(archive, b * kPerBatch, kPerBatch), 32, 24);
            stored = (b + 1) * kPerBatch;
        }
    });
    // Everything a finished Store wrote is found while the next one writes.
    while (stored < kBatches * kPerBatch) {
        // The count is read once, so every key below it belongs to a finished Store.
        const int done = stored;
        const auto found = cache.Find(Keys(archive, 0, done));
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& f) { return f.has_value(); }), done);
    }
    writer.join();
    EXPECT_EQ(CountTrue(cache.Contains(Keys(archive, 0, kBatches * kPerBatch))), kBatches * kPerBatch);
}

TEST_F(ThumbnailCache, WhileAnotherProcessWritesLookupsGoOnAndWritesAreDropped) {
    TOVThumbnailCache cache(Folder());
    StoreAll(cache, Keys(archive, 0, 2));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(cache.FileName().c_str(), &other), SQLITE_OK);
    // A second connection takes the write lock with a no-op update and keeps it, as another
    // process in a long write would.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE totals SET entries = entries", nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Reading still works while the lock is held.
    EXPECT_TRUE(cache.Find(Keys(archive, 0, 1))[0].has_value());
    StoreAll(cache, Keys(archive, 2, 1));  // waits for the busy timeout, then gives up
    EXPECT_TRUE(cache.Enabled());
    // A cache opened now also starts enabled; it sees both old rows but not the dropped one.
    TOVThumbnailCache opened(Folder());
    EXPECT_TRUE(opened.Enabled());
    EXPECT_EQ(opened.Contains(Keys(archive, 0, 3)), std::vector<bool>({true, true, false}));

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Once the lock is released, the same write succeeds and the other cache object sees it.
    StoreAll(cache, Keys(archive, 2, 1));
    EXPECT_TRUE(opened.Contains(Keys(archive, 2, 1))[0]);
}

TEST_F(ThumbnailCache, ADamagedOrForeignFileIsSetAsideAndRebuilt) {
    const std::string db = Folder() + "/thumbnails-v1.db";
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"garbage", [&] { testsupport::WriteFile(db, std::string(10000, '\x5a')); }},
        {"cut short",
         [&] {
             { TOVThumbnailCache cache(Folder()); StoreAll(cache, Keys(archive, 0, 40)); }
             // Checks that no -wal file remains after the cache closes, so halving the main file
             // cuts real content.
             ASSERT_FALSE(testsupport::Exists(db + "-wal"));
             fs::resize_file(db, fs::file_size(db) / 2);
         }},
        {"another layout",
         [&] {
             sqlite3* handle = nullptr;
             ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
             // A foreign table and a user_version of 77 make the file another layout.
             sqlite3_exec(handle, "CREATE TABLE t(x); PRAGMA user_version = 77", nullptr, nullptr, nullptr);
             sqlite3_close(handle);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so only this damage is present.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        c.damage();
        // The size is recorded so the set-aside copy can be checked against it.
        const uintmax_t damagedSize = fs::file_size(db);

        // The damage does not turn the cache off. Lookups miss, new rows are taken, and the
        // damaged file is kept at its full size as .damaged.
        TOVThumbnailCache cache(Folder());
        ASSERT_TRUE(cache.Enabled());
        EXPECT_FALSE(cache.Find(Keys(archive, 0, 1))[0].has_value());
        StoreAll(cache, Keys(archive, 0, 2));
        EXPECT_EQ(CountTrue(cache.Contains(Keys(archive, 0, 2))), 2);
        ASSERT_TRUE(testsupport::Exists(db + ".damaged"));
        EXPECT_EQ(fs::file_size(db + ".damaged"), damagedSize);
    }
}

TEST_F(ThumbnailCache, ARowThatDoesNotDecodeMissesAndIsDropped) {
    TOVThumbnailCache cache(Folder());
    StoreAll(cache, Keys(archive, 0, 3));
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(cache.FileName().c_str(), &handle), SQLITE_OK);
    // Waits up to 5 seconds for a lock instead of failing at once.
    sqlite3_busy_timeout(handle, 5000);
    // Item 1's data becomes four bytes that cannot decode as a picture.
    ASSERT_EQ(sqlite3_exec(handle, "UPDATE thumbs SET data = x'52494646', bytes = 4 WHERE item = 'photos/p1.jpg'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);

    const auto found = cache.Find(Keys(archive, 0, 3));
    // Only the damaged row misses; its neighbours still decode.
    EXPECT_TRUE(found[0] && !found[1] && found[2]);
    // The next write transaction takes the damaged row away.
    cache.Store({{Key(archive, 7), Thumb(7)}});
    // The damaged row is gone after an unrelated Store, not merely skipped by Find.
    EXPECT_EQ(cache.Contains(Keys(archive, 0, 3)), std::vector<bool>({true, false, true}));
}

TEST_F(ThumbnailCache, AFolderThatCannotBeUsedTurnsTheCacheOff) {
    const std::string file = dir / "plain";
    testsupport::WriteFile(file, "not a folder");
    // A regular file, a path below that file and an empty path: none of them can hold the
    // database.
    for (const std::string& folder : {file, file + "/below", std::string()}) {
        SCOPED_TRACE(folder);
        // Every call on a disabled cache does nothing. Stores are dropped, lookups miss, usage is
        // zero and Clear reports failure.
        TOVThumbnailCache cache(folder);
        EXPECT_FALSE(cache.Enabled());
        StoreAll(cache, Keys(archive, 0, 2));
        EXPECT_FALSE(cache.Find(Keys(archive, 0, 2))[0].has_value());
        EXPECT_EQ(CountTrue(cache.Contains(Keys(archive, 0, 2))), 0);
        EXPECT_EQ(cache.Usage().Entries, 0);
        EXPECT_FALSE(cache.Clear());
    }
}

TEST_F(ThumbnailCache, ClearEmptiesAndShrinksTheFile) {
    TOVThumbnailCache cache(Folder());
    EXPECT_EQ(cache.Usage().Entries, 0);
    StoreAll(cache, Keys(archive, 0, 60));
    const TOVThumbnailCache::TUsage full = cache.Usage();
    EXPECT_EQ(full.Entries, 60);
    // The 60 entries take more than 100 bytes each, and the file is larger still than the stored
    // bytes.
    EXPECT_GT(full.Bytes, 60 * 100);
    EXPECT_GT(full.FileBytes, full.Bytes);

    EXPECT_TRUE(cache.Clear());
    const TOVThumbnailCache::TUsage empty = cache.Usage();
    EXPECT_EQ(empty.Entries, 0);
    EXPECT_EQ(empty.Bytes, 0);
    // The file itself shrinks below half of what the entries took, not just the counters.
    EXPECT_LT(empty.FileBytes, full.Bytes / 2);
    EXPECT_FALSE(cache.Find(Keys(archive, 0, 1))[0].has_value());
    // The cache takes rows again after Clear.
    StoreAll(cache, Keys(archive, 0, 1));
    EXPECT_EQ(cache.Usage().Entries, 1);
}

// A write that fails for want of space turns writing off for the rest of the run: each failed
// write used to evict a tenth of the cache and store nothing, so a nearly full disk drained it.
TEST_F(ThumbnailCache, ADiskFoundFullTurnsWritingOffForTheRun) {
    { TOVThumbnailCache cache(Folder()); StoreAll(cache, Keys(archive, 0, 40)); }
    // Only cache objects opened after this line write through the VFS that can fail.
    TFillingDisk disk;
    {
        TOVThumbnailCache cache(Folder());
        ASSERT_TRUE(cache.Enabled());
        TFillingDisk::Full = true;
        // This store meets SQLITE_FULL on its writes.
        StoreAll(cache, Keys(archive, 40, 5));
        TFillingDisk::Full = false;
        // The disk has room again, yet these single-row stores are dropped too, because this cache
        // object has stopped writing.
        for (int i = 0; i < 3; ++i) StoreAll(cache, Keys(archive, 45 + i, 1));
        EXPECT_EQ(CountTrue(cache.Contains(Keys(archive, 40, 8))), 0) << "written after the disk was found full";
        EXPECT_EQ(cache.Usage().Entries, 40);  // nothing drained
    }
    // A new cache object starts with writing on again.
    TOVThumbnailCache next(Folder());  // the next run writes again
    StoreAll(next, Keys(archive, 45, 1));
    EXPECT_TRUE(next.Contains(Keys(archive, 45, 1))[0]);
}

// The thumbnails show what the user's archives hold: a folder made earlier with mode 0755 is made
// private, the files are the user's alone, and a folder of another user is not used at all.
TEST_F(ThumbnailCache, TheCacheFolderAndItsFilesArePrivate) {
    fs::create_directories(Folder());
    // The folder starts out readable by everyone.
    ASSERT_EQ(::chmod(Folder().c_str(), 0755), 0);
    {
        TOVThumbnailCache cache(Folder());
        ASSERT_TRUE(cache.Enabled());
        StoreAll(cache, Keys(archive, 0, 2));
        struct stat info {};
        ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The database, its -wal and its -shm must all exist while the cache is open, each
        // readable and writable by the owner only.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(suffix);
            ASSERT_EQ(::stat((cache.FileName() + suffix).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
    if (::geteuid() == 0) {  // only root can give the folder away
        // Hands the folder to another user and group, after which a cache refuses it.
        ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
        TOVThumbnailCache cache(Folder());
        EXPECT_FALSE(cache.Enabled());
    }
}

// Clear leaves nothing of the pictures behind: neither a copy set aside as damaged nor the file of
// an earlier release. The file of another layout version is another file, which this one never
// sets aside.
TEST_F(ThumbnailCache, ClearRemovesSetAsideCopiesAndAnotherVersionsFileIsLeftAlone) {
    fs::create_directories(Folder());
    // Sets up a file of another layout version beside a garbage v1 file; opening sets the v1 file
    // aside as .damaged.
    const std::string other = Folder() + "/thumbnails-v7.db";
    testsupport::WriteFile(other, "a later release's layout");
    testsupport::WriteFile(Folder() + "/thumbnails-v1.db", std::string(10000, '\x5a'));
    TOVThumbnailCache cache(Folder());
    ASSERT_TRUE(cache.Enabled());
    StoreAll(cache, Keys(archive, 0, 2));
    ASSERT_TRUE(testsupport::Exists(cache.FileName() + ".damaged"));
    // This file is created after opening, so Clear must find it on its own.
    testsupport::WriteFile(Folder() + "/thumbnails.db", "an earlier release's file");
    EXPECT_TRUE(cache.Clear());
    EXPECT_FALSE(testsupport::Exists(cache.FileName() + ".damaged"));
    EXPECT_FALSE(testsupport::Exists(Folder() + "/thumbnails.db"));
    // Clear leaves the other version's file untouched.
    EXPECT_EQ(testsupport::ReadFile(other), "a later release's layout");
    EXPECT_EQ(cache.Usage().Entries, 0);
}

}  // namespace
