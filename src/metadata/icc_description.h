#pragma once
// The name an ICC colour profile gives itself (its 'desc' tag, version 2 text or version 4
// localised text), read within the profile's bytes. Pure function, any thread.
#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the profile has no readable description.
std::string IccProfileDescription(const uint8_t* profile, size_t size);
