/*
 * Reference counting, interface lookup and run-time vtables for objects the plug-in holds. Each
 * face's IUnknown slots are plain functions that forward to the owning TComObject, so all faces of
 * one object share one count. The vtable constructor fills two tables, one for each plug-in
 * IUnknown layout, and ForLayout picks between them.
 */
#include "archive/com_object.h"

#include <cassert>

uint32_t TComObject::Release() {
    const uint32_t count = --refCount_;
    if (count == 0) delete this;  // intrusive count: the last holder frees the object
    return count;
}

HRESULT TComObject::QueryInterface(const TGUID& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    TComFace* face = FaceFor(iid);
    if (!face) return E_NOINTERFACE;
    // The reference is taken before the face is handed out, so the plug-in owns one count per
    // successful query and must Release it.
    AddRef();
    *out = face;
    return S_OK;
}

namespace {
HRESULT FaceQueryInterface(TComFace* face, const TGUID* iid, void** out) {
    return iid ? face->owner->QueryInterface(*iid, out) : E_INVALIDARG;
}
uint32_t FaceAddRef(TComFace* face) { return face->owner->AddRef(); }
uint32_t FaceRelease(TComFace* face) { return face->owner->Release(); }
void FaceDestructorSlot(TComFace*) {}  // never called: the plug-in frees through Release
}  // namespace

TComVtable::TComVtable(std::initializer_list<void*> methods) {
    // Thirteen methods after IUnknown's three fill plain_'s 16 slots, and with the two destructor
    // slots, withDestructor_'s 18.
    assert(methods.size() <= 13);
    void* const unknown[3] = {reinterpret_cast<void*>(&FaceQueryInterface), reinterpret_cast<void*>(&FaceAddRef),
                              reinterpret_cast<void*>(&FaceRelease)};
    for (int i = 0; i < 3; ++i) plain_[i] = withDestructor_[i] = unknown[i];
    withDestructor_[3] = withDestructor_[4] = reinterpret_cast<void*>(&FaceDestructorSlot);
    int slot = 3;
    for (void* method : methods) {
        plain_[slot] = method;
        // The destructor layout puts each method two slots later: the first method sits at
        // plain_[3] and at withDestructor_[5].
        withDestructor_[slot + 2] = method;
        ++slot;
    }
}
