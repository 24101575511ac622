#pragma once
// The string form of one picture of a multi-picture file: a trailing "::" and digits ("a.gif::3"
// names picture 3, "archive.zip::12" item 12). Only a trailing run of digits counts, so a folder
// or file whose name holds "::" ("/tmp/a::b/p.jpg") is a name like any other. Any thread.
#include <string>
#include <string_view>

// The number after the suffix, or -1 when there is none.
int FrameSuffix(std::string_view fileName);
std::string WithoutFrameSuffix(std::string_view fileName);
