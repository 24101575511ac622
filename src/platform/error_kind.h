#pragma once
// What went wrong with an archive or a picture, as a kind the callers can act on (ask for a
// password, stay silent on a cancel) and a message for the user. The message is never compared.
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

enum class TOVErrorKind : uint8_t {
    None,
    PasswordRequired,  // encrypted, and no password is known yet
    WrongPassword,     // a password was given and does not fit
    Unsupported,       // no reader or plug-in for it
    Damaged,           // the data cannot be decoded
    InputOutput,       // the file cannot be opened or read
    Cancelled,
    TooLarge,          // its decode would cost more memory than a picture may have
    OutOfMemory,       // the machine had no memory left for it
    Truncated,         // the data ends before what it says it holds
    NoSpace,           // the disk (or the user's quota) is full
    ChangedOnDisk,     // the archive was rewritten since it was listed: its item numbers may name other items
};

// The kind of a failed system call's errno: a full disk or quota, no memory, else input/output.
TOVErrorKind ErrorKindOfErrno(int code);

struct [[nodiscard]] TOVError {
    TOVErrorKind Kind = TOVErrorKind::None;
    std::string Message;

    TOVError() = default;
    TOVError(TOVErrorKind kind, std::string message) : Kind(kind), Message(std::move(message)) {}
    // The kind an exception carries (an EOVException's own), Damaged for any other.
    static TOVError From(const std::exception& error);  // defined with the exceptions

    bool Failed() const { return Kind != TOVErrorKind::None; }
    bool NeedsPassword() const { return Kind == TOVErrorKind::PasswordRequired || Kind == TOVErrorKind::WrongPassword; }
};

// The message, for logs and test output.
inline std::ostream& operator<<(std::ostream& out, const TOVError& error) { return out << error.Message; }
