#include "platform/exceptions.h"

// Here, not beside TOVError: the error kinds know nothing of the exceptions that carry them.
TOVError TOVError::From(const std::exception& error) {
    if (const auto* own = dynamic_cast<const EOVException*>(&error)) return own->Error();
    return TOVError(TOVErrorKind::Damaged, error.what());
}
