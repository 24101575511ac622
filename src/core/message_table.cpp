/*
 * Maps each numbered message to its English text through one switch; a number with no case falls
 * to the default.
 */
#include "core/message_table.h"

std::string OVMsg(int id) {
    switch (id) {
    case OVMsg_AllImageFiles: return "All Image Files";
    case OVMsg_AllVideoFiles: return "All Video Files";
    case OVMsg_AllFiles: return "All Files";
    case OVMsg_Previous: return "Previous";
    case OVMsg_Next: return "Next";
    case OVMsg_ZoomIn: return "Zoom In";
    case OVMsg_ZoomOut: return "Zoom Out";
    case OVMsg_SelectFolderToOpen: return "Select a folder to open";
    // The %s is a printf-style slot that the caller fills before showing the text.
    case OVMsg_SpecifyPasswordFor_File: return "Specify Password for %s File";
    case OVMsg_SpecifyPassword: return "Specify Password";
    default: return {};
    }
}
