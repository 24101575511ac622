/*
 * Opens a shared library with dlopen, keeping its path or the loader's error text, and looks up
 * symbols while it is open.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

bool TOVDynamicLibrary::Open(const std::string& path, bool deepBind) {
    // Any open library is closed first, so a failed Open leaves the object closed.
    Close();
    int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(RTLD_DEEPBIND) && !defined(QUORVIX_NO_DEEPBIND)
    if (deepBind) flags |= RTLD_DEEPBIND;
#else
    (void)deepBind;
#endif
    // Clears a stale error so the text read on failure belongs to this call.
    dlerror();
    handle_ = ::dlopen(path.c_str(), flags);
    if (!handle_) {
        const char* error = dlerror();
        lastError_ = error ? error : "unknown error";
        return false;
    }
    path_ = path;
    lastError_.clear();
    return true;
}

void TOVDynamicLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

// Null when no library is open or the symbol is not found.
void* TOVDynamicLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }
