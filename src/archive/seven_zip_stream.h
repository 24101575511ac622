#pragma once
// T7zStream: hands one of our streams to the plug-in as its in and out stream interfaces.
// Used on the thread that runs the plug-in call.
#include <memory>

#include "archive/com_object.h"
#include "core/stream.h"

class T7zStream final : public TComObject {
public:
    // owns: the adapter keeps the stream alive (and frees it last); otherwise it only borrows it.
    static T7zStream* Create(std::shared_ptr<TOVStream> stream);
    static T7zStream* CreateBorrowed(TOVStream& stream);

    TComFace* FaceFor(const TGUID& iid) override;
    TComFace* InStream() { return &inFace_; }
    TComFace* OutStream() { return &outFace_; }
    TOVStream& Stream() { return *stream_; }
    // Set when a read or write of the wrapped stream failed.
    bool Failed() const { return failed_; }

    HRESULT Read(void* data, uint32_t size, uint32_t* processed);
    HRESULT Write(const void* data, uint32_t size, uint32_t* processed);
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition);
    HRESULT SetSize(uint64_t size);
    HRESULT GetSize(uint64_t* size);

private:
    explicit T7zStream(std::shared_ptr<TOVStream> stream);
    std::shared_ptr<TOVStream> stream_;
    bool failed_ = false;
    TComFace inFace_, outFace_, sizeFace_, flushFace_;
};
