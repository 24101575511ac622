#pragma once
// A 16-byte class or interface identifier, laid out as the plug-in expects.
#include <cstdint>
#include <cstring>
#include <string>

struct TGUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    bool operator==(const TGUID& other) const { return std::memcmp(this, &other, sizeof(TGUID)) == 0; }
    bool IsNull() const { return *this == TGUID{}; }
    std::string ToString() const;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
};
static_assert(sizeof(TGUID) == 16);

// {23170F69-40C1-278A-0000-00gg00ss0000}: 7-Zip's interface identifiers.
constexpr TGUID SevenZipInterfaceId(uint8_t group, uint8_t sub) {
    return TGUID{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, sub, 0x00, 0x00}};
}
// {23170F69-40C1-278A-1000-000110XX0000}: 7-Zip's archive handler class identifiers.
constexpr TGUID SevenZipHandlerId(uint8_t handler) {
    return TGUID{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, handler, 0x00, 0x00}};
}
