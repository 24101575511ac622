#include "platform/exceptions.h"

#include <cerrno>
#include <new>

// Here, not beside TOVError: the error kinds know nothing of the exceptions that carry them.
TOVError TOVError::From(const std::exception& error) {
    if (const auto* own = dynamic_cast<const EOVException*>(&error)) return own->Error();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return TOVError(TOVErrorKind::OutOfMemory, "Out of memory");
    return TOVError(TOVErrorKind::Damaged, error.what());
}

TOVErrorKind ErrorKindOfErrno(int code) {
    if (code == ENOSPC || code == EDQUOT) return TOVErrorKind::NoSpace;
    if (code == ENOMEM) return TOVErrorKind::OutOfMemory;
    return TOVErrorKind::InputOutput;
}
