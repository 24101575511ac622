/*
 * Maps an exception to a TOVError: an EOVException's own error, otherwise Damaged with its text.
 */
#include "platform/error_kind.h"

#include "platform/exceptions.h"

TOVError TOVError::From(const std::exception& error) {
    if (const auto* own = dynamic_cast<const EOVException*>(&error)) return own->Error();
    return TOVError(TOVErrorKind::Damaged, error.what());
}
