#pragma once
// Numbered user texts. English only for now; the numbers are the ones translators key on.
#include <string>

enum TOVMessageId {
    OVMsg_AllImageFiles = 133,
    OVMsg_AllVideoFiles = 134,
    OVMsg_AllFiles = 135,
    OVMsg_Previous = 158,
    OVMsg_Next = 159,
    OVMsg_ZoomIn = 339,
    OVMsg_ZoomOut = 340,
    OVMsg_SelectFolderToOpen = 303,
    OVMsg_SpecifyPasswordFor_File = 918,
    OVMsg_SpecifyPassword = 919,
};

// The text of a message; empty text for an unknown number.
std::string OVMsg(int id);
