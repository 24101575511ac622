/*
 * Parses and strips the trailing "::N" picture number of a name. WithoutFrameSuffix cuts at the
 * last "::", which is the one just before the digits that FrameSuffix found.
 */
#include "image/frame_suffix.h"

int FrameSuffix(std::string_view fileName) {
    size_t digits = fileName.size();
    while (digits > 0 && fileName[digits - 1] >= '0' && fileName[digits - 1] <= '9') --digits;
    if (digits == fileName.size() || digits < 2 || fileName.substr(digits - 2, 2) != "::") return -1;
    const std::string_view number = fileName.substr(digits);
    // Ten or more digits could overflow int, so such a name counts as having no suffix.
    if (number.size() > 9) return -1;
    int value = 0;
    for (const char c : number) value = value * 10 + (c - '0');
    return value;
}

std::string WithoutFrameSuffix(std::string_view fileName) {
    if (FrameSuffix(fileName) < 0) return std::string(fileName);
    return std::string(fileName.substr(0, fileName.rfind("::")));
}
