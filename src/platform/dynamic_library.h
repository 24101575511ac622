#pragma once
// A loaded shared library (dlopen), closed when the object goes. Loaded and freed on the GUI thread.
#include <string>

class TOVDynamicLibrary {
public:
    TOVDynamicLibrary() = default;
    ~TOVDynamicLibrary() { Close(); }
    TOVDynamicLibrary(const TOVDynamicLibrary&) = delete;
    TOVDynamicLibrary& operator=(const TOVDynamicLibrary&) = delete;

    // Opens the library; deepBind keeps the library's own symbols first for its internal calls.
    bool Open(const std::string& path, bool deepBind);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    const std::string& LastError() const { return lastError_; }
    const std::string& Path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string lastError_;
};
