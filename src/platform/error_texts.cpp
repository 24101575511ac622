/*
 * Turns a 32-bit result code into a readable text: known codes by name, errno-style codes through
 * strerror, anything else as hexadecimal.
 */
#include "platform/error_texts.h"

#include <cstring>

#include <cstdio>

std::string SystemErrorText(int32_t code) {
    // Compared as unsigned so the high-bit codes match their literals.
    switch (uint32_t(code)) {
    case 0x00000000u: return "The operation completed successfully.";
    case 0x00000001u: return "Incorrect function.";
    case 0x80004001u: return "Not implemented.";
    case 0x80004002u: return "No such interface supported.";
    case uint32_t(kOperationAborted): return "Operation aborted.";
    case 0x80004005u: return "Unspecified error.";
    case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x80040111u: return "ClassFactory cannot supply requested class.";
    case 0x80030001u: return "Unable to perform requested operation.";
    case 0x8007001Du: return "The system cannot write to the specified device.";
    case 0x8007001Eu: return "The system cannot read from the specified device.";
    default: break;
    }
    // errno-based codes of the plug-in: 0x8800xxxx (and HRESULT_FROM_WIN32-style 0x8007xxxx).
    if ((uint32_t(code) & 0xFFFF0000u) == 0x88000000u || (uint32_t(code) & 0xFFFF0000u) == 0x80070000u) {
        const int error = int(uint32_t(code) & 0xFFFFu);
        if (error > 0 && error < 200) return std::strerror(error);
    }
    // For example, code 0x1234 gives "Error 0x00001234"; 32 bytes fit the text.
    char text[32];
    std::snprintf(text, sizeof text, "Error 0x%08X", unsigned(uint32_t(code)));
    return text;
}
