#pragma once
// Our objects as the plug-in sees them: COM-style interfaces with vtables built at run time for
// the loaded plug-in's layout. Reference counts are atomic; an object frees itself at zero.
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "archive/seven_zip_abi.h"

class TComObject;

// One interface of an object: what the plug-in holds a pointer to.
struct TComFace {
    void* const* vtable;
    TComObject* owner;
};

// An object of ours that the plug-in holds: its count of references is atomic (the plug-in may
// release it on its own threads); the rest is used on the thread that calls the plug-in.
class TComObject {
public:
    TComObject() = default;
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;

    uint32_t AddRef() { return ++refCount_; }
    uint32_t Release();
    // The face answering an interface, or nullptr.
    virtual TComFace* FaceFor(const TGUID& iid) = 0;
    HRESULT QueryInterface(const TGUID& iid, void** out);

protected:
    virtual ~TComObject() = default;

private:
    std::atomic<uint32_t> refCount_{0};
};

// The plug-in's vtable for one interface: IUnknown's three slots, the two extra ones when the
// plug-in's IUnknown has a destructor, then the interface's methods. Built once per layout and
// never changed after: any thread.
class TComVtable {
public:
    explicit TComVtable(std::initializer_list<void*> methods);
    void* const* ForLayout(int shift) const { return shift ? withDestructor_ : plain_; }

private:
    void* plain_[16] = {};
    void* withDestructor_[18] = {};
};

// The face's owner, cast to the implementing class.
template <typename T>
T& Owner(TComFace* face) {
    return static_cast<T&>(*face->owner);
}

inline int CurrentVtableShift() { return PlugInApi() ? PlugInApi()->vtableShift : 0; }
