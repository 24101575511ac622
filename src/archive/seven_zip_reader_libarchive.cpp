// The reader's second back end: libarchive reads what the plug-in cannot here. The plug-in's
// callbacks (OnGetStream, OnSetOperationResult, progress) are driven the same way the plug-in
// drives them, so every consumer of an extraction works unchanged.
#include <algorithm>
#include <utility>

#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "archive/seven_zip_stream.h"
#include "core/exceptions.h"

namespace {

// The source's position is the plug-in's too: it is put back after a pass.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TOVStream& stream) : stream_(stream), position_(stream.Position()) {}
    ~TPositionKeeper() { stream_.Seek(position_, TSeekOrigin::soBeginning); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TOVStream& stream_;
    int64_t position_;
};

}  // namespace

bool T7zInArchive::DataFromLibArchive() const {
    return (formatId_ == CLSID_CFormatRar || formatId_ == CLSID_CFormatRar5) && !PlugInDecodesRar();
}

// Lists the source as a compressed tar. False, changing nothing, when libarchive does not read
// it as one (or reads not even one item of a damaged one).
bool T7zInArchive::ListWithLibArchive() {
    if (!source_) return false;
    std::vector<TLibArchiveEntry> items;
    try {
        TPositionKeeper keep(*source_);
        TLibArchivePass pass(*source_, TLibArchivePass::TKind::CompressedTar);
        TLibArchiveEntry entry;
        try {
            while (pass.Next(entry)) {
                if (entry.IsLink) entry.Size = int64_t(entry.LinkTarget.size());  // its data is the target
                items.push_back(entry);
            }
        } catch (const EOV7zException&) {
            // A damaged tail: the items before it are listed, as the plug-in lists a damaged tar.
            if (items.empty()) return false;
        }
    } catch (const EOV7zException&) {
        return false;
    }
    ReleaseHandler();
    table_ = std::move(items);
    ownTable_ = true;
    itemCount_ = int32_t(std::min<size_t>(table_.size(), INT32_MAX));
    formatId_ = CLSID_CFormatCompressedTar;
    return true;
}

// The plug-in's item for a libarchive entry: by path from the cursor on (a few items ahead at
// most: the two list the same headers in the same order), else by order when the kind agrees
// (names that the two decode differently).
int32_t T7zInArchive::MatchPlugInItem(const TLibArchiveEntry& entry, int32_t& cursor) {
    constexpr int32_t kLookAhead = 64;
    for (int32_t j = cursor; j < itemCount_ && j < cursor + kLookAhead; ++j) {
        if (ItemPath(j) == entry.Path) {
            cursor = j + 1;
            return j;
        }
    }
    if (cursor < itemCount_ && ItemIsFolder(cursor) == entry.IsFolder) return cursor++;
    return -1;
}

// Folder items need no data; the files are read in one forward pass, which stops after the last
// one wanted. An item the pass never met fails with a data error.
HRESULT T7zInArchive::RunLibArchiveExtract(const std::vector<uint32_t>& sorted, bool test) {
    if (!source_) throw EOV7zException("Archive has not been initiated");
    uint64_t total = 0;
    for (uint32_t index : sorted) total += uint64_t(std::max<int64_t>(ItemSize(int32_t(index)), 0));
    HRESULT hr = OnSetTotal(total);
    if (hr != S_OK) return hr;
    const int32_t askMode = test ? 1 : 0;
    std::vector<uint32_t> files;
    for (uint32_t index : sorted) {
        if (ItemIsEncrypted(int32_t(index))) {
            // libarchive decrypts no RAR data, and a password would not help: no prompt, no output.
            currentIndex_ = index;
            currentAskMode_ = askMode;
            hr = OnSetOperationResult(kResultEncryptedRarData);
            if (hr != S_OK) return hr;
            continue;
        }
        if (!ItemIsFolder(int32_t(index))) {
            files.push_back(index);
            continue;
        }
        void* out = nullptr;
        hr = OnGetStream(index, &out, askMode);
        if (out) Owner<T7zStream>(static_cast<TComFace*>(out)).Release();
        if (hr != S_OK) return hr;
        hr = OnSetOperationResult(kResultOk);
        if (hr != S_OK) return hr;
    }
    if (files.empty()) return S_OK;

    TPositionKeeper keep(*source_);
    TLibArchivePass pass(*source_, ownTable_ ? TLibArchivePass::TKind::CompressedTar : TLibArchivePass::TKind::Rar);
    size_t next = 0;
    int32_t ordinal = 0, cursor = 0;
    uint64_t done = 0;
    TLibArchiveEntry entry;
    auto failUnreached = [&](uint32_t index) {
        currentIndex_ = index;
        currentAskMode_ = askMode;
        return OnSetOperationResult(kResultDataError);
    };
    while (next < files.size() && pass.Next(entry)) {
        const int32_t index = ownTable_ ? ordinal++ : MatchPlugInItem(entry, cursor);
        if (index < 0) continue;
        while (next < files.size() && files[next] < uint32_t(index)) {
            hr = failUnreached(files[next++]);
            if (hr != S_OK) return hr;
        }
        if (next == files.size() || files[next] != uint32_t(index)) continue;
        ++next;
        hr = ExtractLibArchiveEntry(pass, entry, uint32_t(index), test, done);
        if (hr != S_OK) return hr;
    }
    while (next < files.size()) {
        hr = failUnreached(files[next++]);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT T7zInArchive::ExtractLibArchiveEntry(TLibArchivePass& pass, const TLibArchiveEntry& entry, uint32_t index,
                                             bool test, uint64_t& done) {
    void* out = nullptr;
    HRESULT hr = OnGetStream(index, &out, test ? 1 : 0);
    T7zStream* adapter = out ? &Owner<T7zStream>(static_cast<TComFace*>(out)) : nullptr;
    struct Release {
        T7zStream*& adapter;
        ~Release() {
            if (adapter) std::exchange(adapter, nullptr)->Release();
        }
    } release{adapter};
    if (hr != S_OK) return hr;
    int32_t result = kResultOk;
    {
        HRESULT stop = S_OK;
        auto consume = [&](const void* data, size_t size) {
            if (adapter) {
                uint32_t written = 0;
                const HRESULT wrote = adapter->Write(data, uint32_t(size), &written);
                if (wrote != S_OK || written != size) {
                    stop = wrote != S_OK ? wrote : E_FAIL;
                    return false;
                }
            }
            done += size;
            stop = OnSetCompleted(&done);
            return stop == S_OK;
        };
        // A link's data is its target (libarchive keeps it in the header, not as data).
        const std::string error = entry.IsLink ? (consume(entry.LinkTarget.data(), entry.LinkTarget.size()), std::string())
                                               : pass.ReadData(consume);
        if (stop != S_OK) return stop;
        if (!error.empty()) result = kResultDataError;
    }
    // The output is closed before its result is told: a file is put in place only then.
    if (adapter) std::exchange(adapter, nullptr)->Release();
    return OnSetOperationResult(result);
}
