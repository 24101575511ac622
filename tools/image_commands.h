#pragma once
// quorvix-tool's image commands. Arguments are those after the command word; the result is the
// exit status (0 ok, 1 failure with the error on standard error).
#include <string>
#include <vector>

// info FILE: the kind, the size in the file and the pixel format of the loaded image.
int RunInfoCommand(const std::vector<std::string>& args);
// decode FILE OUT.pam [--size WxH]: loads through the front end and writes a PAM file.
int RunDecodeCommand(const std::vector<std::string>& args);
