#pragma once
// Errors of the library. Any thread.
#include <stdexcept>
#include <string>

class EOVException : public std::runtime_error {
public:
    explicit EOVException(const std::string& message) : std::runtime_error(message) {}
};

// Every error raised by the archive layer.
class EOV7zException : public EOVException {
public:
    explicit EOV7zException(const std::string& message) : EOVException(message) {}
};
