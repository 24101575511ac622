#pragma once
// Errors of the library, each with its kind. Any thread.
#include <stdexcept>
#include <string>

#include "platform/error_kind.h"

class EOVException : public std::runtime_error {
public:
    explicit EOVException(const std::string& message, TOVErrorKind kind = TOVErrorKind::Damaged)
        : std::runtime_error(message), kind_(kind) {}
    TOVErrorKind Kind() const { return kind_; }
    TOVError Error() const { return TOVError(kind_, what()); }

private:
    TOVErrorKind kind_;
};

// Every error raised by the archive layer.
class EOV7zException : public EOVException {
public:
    explicit EOV7zException(const std::string& message, TOVErrorKind kind = TOVErrorKind::Damaged)
        : EOVException(message, kind) {}
    explicit EOV7zException(const TOVError& error) : EOVException(error.Message, error.Kind) {}
};
