// The performance data format the performance library exchanges with
// counter providers: 32-bit little-endian fields, byte offsets within each
// record. The provider and the consumer read and write these records
// through the offsets below, not through host structures, so the bytes are
// the same on any host.
#pragma once
#include <cstdint>

namespace perfdata {

// The object type record, 64 bytes.
constexpr uint32_t kObjectTypeLength = 64;
constexpr uint32_t kObjTotalByteLength = 0;
constexpr uint32_t kObjDefinitionLength = 4;
constexpr uint32_t kObjHeaderLength = 8;
constexpr uint32_t kObjNameTitleIndex = 12;
constexpr uint32_t kObjNameTitle = 16;
constexpr uint32_t kObjHelpTitleIndex = 20;
constexpr uint32_t kObjHelpTitle = 24;
constexpr uint32_t kObjDetailLevel = 28;
constexpr uint32_t kObjNumCounters = 32;
constexpr uint32_t kObjDefaultCounter = 36;
constexpr uint32_t kObjNumInstances = 40;
constexpr uint32_t kObjCodePage = 44;
constexpr uint32_t kObjPerfTime = 48;  // 64-bit
constexpr uint32_t kObjPerfFreq = 56;  // 64-bit

// The counter definition record, 40 bytes.
constexpr uint32_t kCounterDefinitionLength = 40;
constexpr uint32_t kCtrByteLength = 0;
constexpr uint32_t kCtrNameTitleIndex = 4;
constexpr uint32_t kCtrNameTitle = 8;
constexpr uint32_t kCtrHelpTitleIndex = 12;
constexpr uint32_t kCtrHelpTitle = 16;
constexpr uint32_t kCtrDefaultScale = 20;
constexpr uint32_t kCtrDetailLevel = 24;
constexpr uint32_t kCtrCounterType = 28;
constexpr uint32_t kCtrCounterSize = 32;
constexpr uint32_t kCtrCounterOffset = 36;

// The counter block starts with its own length.
constexpr uint32_t kBlkByteLength = 0;

constexpr uint32_t kDetailNovice = 100;
constexpr int32_t kNoInstances = -1;
constexpr uint32_t kCounterCounter = 0x10410400;  // a count shown as a rate per second
constexpr uint32_t kCounterRawcount = 0x00010000;  // an instantaneous value

constexpr void Put32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

constexpr uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace perfdata
