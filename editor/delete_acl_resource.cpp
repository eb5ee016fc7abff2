// DELETEACL: where and what is removed, with the progress line; DELCONFIRM
// asks for each object.
#include <array>
#include <cstdint>

#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

const ui::ControlTemplate kDeleteAclControls[kDeleteAclControlCount] = {
    {0, ControlKind::Static, "Current Directory:", {8, 8, 70, 8}},
    {ids::kDeleteDirectory, ControlKind::Edit, "", {80, 6, 152, 12}, kReadOnly | kTabStop},
    {0, ControlKind::Static, "Remove ACLs for:", {8, 24, 70, 8}},
    {ids::kDeleteNames, ControlKind::Edit, "", {80, 22, 152, 12}, kReadOnly | kHScroll | kTabStop},
    {ids::kDeleteProgress, ControlKind::Static, "", {8, 42, 224, 8}},
    {ui::kIdOk, ControlKind::PushButton, "&OK", {40, 60, 48, 14}, kDefault | kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "&Cancel", {96, 60, 48, 14}, kTabStop},
    {ids::kDeleteHelp, ControlKind::PushButton, "&Help", {152, 60, 48, 14}, kTabStop},
};

const ui::ControlTemplate kDelConfirmControls[kDelConfirmControlCount] = {
    {0, ControlKind::Icon, "#118", {8, 8, 20, 20}},
    {0, ControlKind::Static, "Remove Access Control for:", {36, 8, 196, 8}},
    {ids::kConfirmPath, ControlKind::Static, "", {36, 20, 196, 16}},
    {ui::kIdOk, ControlKind::PushButton, "&Yes", {8, 44, 52, 14}, kDefault | kTabStop},
    {ids::kConfirmYesToAll, ControlKind::PushButton, "Yes to &All", {66, 44, 52, 14}, kTabStop},
    {ids::kConfirmNo, ControlKind::PushButton, "&No", {124, 44, 52, 14}, kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "&Cancel", {182, 44, 52, 14}, kTabStop},
};

namespace {

// A document struck through, 32 by 32, one bit a pixel: '#' black, else white.
constexpr int kIconSize = 32;
constexpr const char* kIconPicture[kIconSize] = {
    "................................", "................................",
    "......##################........", "......#................##.......",
    "......#................#.#......", "......#................#..#.....",
    "......#................#####....", "......#.....................#...",
    "......#..##............##..#....", "......#...##..........##....#...",
    "......#....##........##.....#...", "......#.....##......##......#...",
    "......#......##....##.......#...", "......#.......##..##........#...",
    "......#........####.........#...", "......#.........##..........#...",
    "......#........####.........#...", "......#.......##..##........#...",
    "......#......##....##.......#...", "......#.....##......##......#...",
    "......#....##........##.....#...", "......#...##..........##....#...",
    "......#..##............##..#....", "......#.....................#...",
    "......#.....................#...", "......#.....................#...",
    "......#######################...", "................................",
    "................................", "................................",
    "................................", "................................",
};

constexpr int kIconRowBytes = kIconSize / 8;
constexpr std::array<uint8_t, kIconRowBytes * kIconSize> IconPixels() {
  std::array<uint8_t, kIconRowBytes * kIconSize> pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      if (kIconPicture[y][x] != '#')  // 1 is white
        pixels[y * kIconRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return pixels;
}
constexpr std::array<uint8_t, kIconRowBytes * kIconSize> kIconPixels = IconPixels();

}  // namespace

const ui::BitmapTemplate kConfirmIcon = {kConfirmIconResource, kIconSize, kIconSize, 1, kIconPixels};

}  // namespace editor
