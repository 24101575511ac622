/*
 * Adapts one TOVStream to the plug-in's COM stream interfaces. The constructor builds four faces,
 * each a table of the free functions below paired with this adapter, and FaceFor hands out the
 * face for a requested interface. Each function maps its face back to the adapter and calls the
 * member of the same job, which forwards to the wrapped stream and turns any failure or exception
 * into a result code; Read and Write also record it in failed_.
 */
#include "archive/seven_zip_stream.h"

namespace {
HRESULT InRead(TComFace* f, void* data, uint32_t size, uint32_t* processed) {
    return Owner<T7zStream>(f).Read(data, size, processed);
}
HRESULT AnySeek(TComFace* f, int64_t offset, uint32_t origin, uint64_t* position) {
    return Owner<T7zStream>(f).Seek(offset, origin, position);
}
HRESULT OutWrite(TComFace* f, const void* data, uint32_t size, uint32_t* processed) {
    return Owner<T7zStream>(f).Write(data, size, processed);
}
HRESULT OutSetSize(TComFace* f, uint64_t size) { return Owner<T7zStream>(f).SetSize(size); }
HRESULT GetSizeOf(TComFace* f, uint64_t* size) { return Owner<T7zStream>(f).GetSize(size); }
// Answers the flush interface with success and does nothing to the wrapped stream.
HRESULT FlushNothing(TComFace*) { return S_OK; }

const TComVtable kInStreamVtable{reinterpret_cast<void*>(&InRead), reinterpret_cast<void*>(&AnySeek)};
// The in and out tables share AnySeek, so both faces move the same wrapped stream position.
const TComVtable kOutStreamVtable{reinterpret_cast<void*>(&OutWrite), reinterpret_cast<void*>(&AnySeek),
                                  reinterpret_cast<void*>(&OutSetSize)};
const TComVtable kGetSizeVtable{reinterpret_cast<void*>(&GetSizeOf)};
const TComVtable kFlushVtable{reinterpret_cast<void*>(&FlushNothing)};
}  // namespace

T7zStream::T7zStream(std::shared_ptr<TOVStream> stream) : stream_(std::move(stream)) {
    // The shift is read once, so all four faces use the same form of their table.
    const int shift = CurrentVtableShift();
    inFace_ = {kInStreamVtable.ForLayout(shift), this};
    outFace_ = {kOutStreamVtable.ForLayout(shift), this};
    sizeFace_ = {kGetSizeVtable.ForLayout(shift), this};
    flushFace_ = {kFlushVtable.ForLayout(shift), this};
}

T7zStream* T7zStream::Create(std::shared_ptr<TOVStream> stream) { return new T7zStream(std::move(stream)); }

T7zStream* T7zStream::CreateBorrowed(TOVStream& stream) {
    // The no-op deleter leaves the stream to its owner, who must keep it alive as long as the
    // adapter.
    return new T7zStream(std::shared_ptr<TOVStream>(&stream, [](TOVStream*) {}));
}

TComFace* T7zStream::FaceFor(const TGUID& iid) {
    // IUnknown is answered with the in-stream face; an unlisted interface gets nullptr.
    if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) return &inFace_;
    if (iid == IID_ISequentialOutStream || iid == IID_IOutStream) return &outFace_;
    if (iid == IID_IStreamGetSize) return &sizeFace_;
    if (iid == IID_IOutStreamFlush) return &flushFace_;
    return nullptr;
}

// No exception may cross into the plug-in: every failure becomes a result code.
HRESULT T7zStream::Read(void* data, uint32_t size, uint32_t* processed) {
    if (processed) *processed = 0;
    try {
        const int64_t got = stream_->Read(data, size);
        if (got < 0) {
            failed_ = true;
            return E_READ_FAULT;
        }
        // A short read, down to zero bytes at the end of data, is still S_OK; only a negative
        // count is a fault.
        if (processed) *processed = uint32_t(got);
        return S_OK;
    } catch (...) {
        failed_ = true;
        return E_READ_FAULT;
    }
}

HRESULT T7zStream::Write(const void* data, uint32_t size, uint32_t* processed) {
    if (processed) *processed = 0;
    try {
        const int64_t written = stream_->Write(data, size);
        // A partial write still reports its count, but any shortfall is a fault, e.g. 300 of 512
        // bytes gives processed 300 and E_WRITE_FAULT.
        if (processed && written > 0) *processed = uint32_t(written);
        if (written != int64_t(size)) {
            failed_ = true;
            return E_WRITE_FAULT;
        }
        return S_OK;
    } catch (...) {
        failed_ = true;
        return E_WRITE_FAULT;
    }
}

HRESULT T7zStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    // Origin is cast straight to TSeekOrigin, so 0, 1 and 2 must match its beginning, current and
    // end; seek failures leave failed_ unset.
    if (origin > 2) return STG_E_INVALIDFUNCTION;
    try {
        const int64_t position = stream_->Seek(offset, TSeekOrigin(origin));
        if (position < 0) return HRESULT_NEGATIVE_SEEK;
        if (newPosition) *newPosition = uint64_t(position);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT T7zStream::SetSize(uint64_t size) {
    try {
        return stream_->SetSize(int64_t(size)) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT T7zStream::GetSize(uint64_t* size) {
    try {
        const int64_t value = stream_->Size();
        if (value < 0) return E_FAIL;
        if (size) *size = uint64_t(value);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}
