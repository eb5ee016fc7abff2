// The editor's resources: the menu handed to File Manager, the string table,
// the help cursor, the toolbar images and the table of dialogs (each with
// its controls from editor/dialog_templates.h).
#include <array>
#include <cstdint>

#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "editor/merge_acl.h"
#include "ui/messages.h"
#include "ui/resources.h"

namespace editor {

namespace {

using ui::menu_flags::kGrayed;
using ui::menu_flags::kSeparator;

constexpr ui::MenuItemTemplate kQuirnMenuItems[] = {
    {kCmdTest, "&Test Access Control...", kGrayed},
    {kCmdEdit, "&Edit Access Control...", kGrayed},
    {kCmdView, "&View Access Control...", kGrayed},
    {kCmdRemove, "&Remove Access Control...", kGrayed},
    {kCmdFind, "&Find Objects...", kGrayed},
    {0, "", kSeparator},
    {kCmdFlush, "Flush Server ACL &Cache", kGrayed},
    {0, "", kSeparator},
    {kCmdConfigure, "Configure &Vantoria...", 0},
};
constexpr ui::PopupTemplate kQuirnMenuPopups[] = {{kMenuTitle, kQuirnMenuItems}};
constexpr ui::MenuTemplate kMenus[] = {{kMenuResource, kQuirnMenuPopups}};

constexpr ui::StringTemplate kStrings[] = {
    {1, "Add Vantoria Access Control to the selected objects (file or directories)"},
    {2, "Remove Vantoria Access Control from the selected objects (files or directories)"},
    {3, "Change the Vantoria Access Control associated with the selected objects (files or "
        "directories)"},
    {6, "Tell Vantoria to reload it's ACL cache. This ensures any changes will take affect."},
    {7, "Show the Vantoria Access Control associated with the selected objects (files or "
        "directories)"},
    {8, "Start the Control Panel Applet to configure the Vantoria Server"},
    {9, "SACL File(*.SAC)|*.sac|All Files(*.*)|*.*|"},
};

// --- The help cursor: an arrow with a question mark, 32 by 32. ------------
// '.' leaves the screen, '#' is black, 'o' white.
constexpr int kCursorSize = 32;
constexpr const char* kHelpCursorPicture[kCursorSize] = {
    "#...............................",
    "##..............................",
    "#o#.............................",
    "#oo#............................",
    "#ooo#...........................",
    "#oooo#..........................",
    "#ooooo#.........................",
    "#oooooo#........................",
    "#ooooooo#..........######.......",
    "#oooooooo#........#oooooo#......",
    "#ooooo#####......#oo####oo#.....",
    "#oo#oo#..........#oo#..#oo#.....",
    "#o#.#oo#..........##...#oo#.....",
    "##..#oo#..............#oo#......",
    "#....#oo#............#oo#.......",
    ".....#oo#...........#oo#........",
    "......#oo#..........#oo#........",
    "......#oo#..........#oo#........",
    ".......##............##.........",
    "....................#oo#........",
    "....................#oo#........",
    ".....................##.........",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};

constexpr int kMaskBytes = kCursorSize * kCursorSize / 8;

// AND mask: 1 keeps the screen; XOR mask: 1 inverts it (white where the AND
// mask cleared it).
constexpr std::array<uint8_t, kMaskBytes> CursorMask(bool andMask) {
  std::array<uint8_t, kMaskBytes> mask{};
  for (int y = 0; y < kCursorSize; ++y) {
    for (int x = 0; x < kCursorSize; ++x) {
      char c = kHelpCursorPicture[y][x];
      bool bit = andMask ? c == '.' : c == 'o';
      if (bit) mask[y * kCursorSize / 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return mask;
}
constexpr std::array<uint8_t, kMaskBytes> kHelpCursorAnd = CursorMask(true);
constexpr std::array<uint8_t, kMaskBytes> kHelpCursorXor = CursorMask(false);

constexpr ui::CursorTemplate kCursors[] = {
    {kHelpCursorResource, kCursorSize, kCursorSize, 0, 0, kHelpCursorAnd, kHelpCursorXor},
};

// --- The toolbar images: seven of 16 by 15 in button order ---------------
// (Test, Edit, View, Remove, Find, Flush, Configure), 16 colours.
// '.' is the button face (7, light grey), '#' black (0), 'd' dark grey (8),
// 'w' white (15), 'r' red (9), 'g' green (10), 'y' yellow (11), 'b' blue (12).
constexpr int kImageWidth = 16;
constexpr int kImageHeight = 15;
constexpr int kImageCount = 7;
constexpr int kBitmapWidth = kImageWidth * kImageCount;  // 112
constexpr const char* kToolbarPicture[kImageCount][kImageHeight] = {
    {// Test: a document with a check mark
     "................", "..########......", "..#wwwwww##.....", "..#wwwwww#w#....",
     "..#wwwwww####...", "..#wwwwwwwww#.gg", "..#wwwwwwwww#gg.", "..#wwwwwwwwggg..",
     "..#wwgwwwwgg#...", "..#wwggwwgg.#...", "..#wwwgggg..#...", "..#wwwwgg...#...",
     "..#wwwwwwwww#...", "..###########...", "................"},
    {// Edit: a document and a pencil
     "................", "..########......", "..#wwwwww##...yy", "..#wwwwww#w#.yyy",
     "..#wwwwww###yyy.", "..#wwwwwwwwyyy#.", "..#wwwwwwwyyy.#.", "..#wwwwwwyyy..#.",
     "..#wwwwwdyy...#.", "..#wwwwdd#....#.", "..#wwww##w....#.", "..#wwwwwww....#.",
     "..#wwwwwwwwwww#.", "..#############.", "................"},
    {// View: an eye
     "................", "................", "................", ".....######.....",
     "...##wwwwww##...", "..#wwwbbbbwww#..", ".#wwwbb##bbwww#.", "#wwwwb####bwwww#",
     ".#wwwbb##bbwww#.", "..#wwwbbbbwww#..", "...##wwwwww##...", ".....######.....",
     "................", "................", "................"},
    {// Remove: a document struck out in red
     "................", "..########......", "..#wwwwww##.....", "..rrwwwwrrw#....",
     "..#rrwwrr####...", "..#wrrrrwwww#...", "..#wwrrwwwww#...", "..#wrrrrwwww#...",
     "..#rrwwrrwww#...", "..rrwwwwrrww#...", "..#wwwwwwrrw#...", "..#wwwwwwwrr#...",
     "..#wwwwwwwww#...", "..###########...", "................"},
    {// Find: a magnifying glass
     "................", "....#####.......", "...#wwwww#......", "..#wwbbbww#.....",
     ".#wwbwwwbww#....", ".#wbwwwwwbw#....", ".#wbwwwwwbw#....", ".#wwbwwwbww#....",
     "..#wwbbbww#.....", "...#wwwww##.....", "....#####d##....", "..........d##...",
     "...........d##..", "............dd#.", "................"},
    {// Flush: a circle of arrows
     "................", ".....#####......", "...##ggggg##.g..", "..#gg.....gg#g..",
     ".#g.........ggg.", ".#g........gggg.", "#g..............", "#g............g#",
     "..............g#", ".gggg........g#.", ".ggg.........g#.", "..g#gg.....gg#..",
     "..g..##ggggg##..", "......#####.....", "................"},
    {// Configure: a gear
     "................", "......#dd#......", "..##..#dd#..##..", "..#d##dddd##d#..",
     "...#dddddddd#...", "...#ddd##ddd#...", "####dd#ww#dd####", "#ddddd#ww#ddddd#",
     "####dd#ww#dd####", "...#ddd##ddd#...", "...#dddddddd#...", "..#d##dddd##d#..",
     "..##..#dd#..##..", "......#dd#......", "................"},
};

constexpr uint8_t PaletteIndex(char c) {
  switch (c) {
    case '#': return 0;
    case 'd': return 8;
    case 'w': return 15;
    case 'r': return 9;
    case 'g': return 10;
    case 'y': return 11;
    case 'b': return 12;
    default: return 7;
  }
}

constexpr int kBitmapRowBytes = kBitmapWidth * 4 / 8;  // 56
constexpr std::array<uint8_t, kBitmapRowBytes * kImageHeight> ToolbarPixels() {
  std::array<uint8_t, kBitmapRowBytes * kImageHeight> pixels{};
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kBitmapWidth; ++x) {
      uint8_t index = PaletteIndex(kToolbarPicture[x / kImageWidth][y][x % kImageWidth]);
      int at = y * kBitmapRowBytes + x / 2;
      pixels[at] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
  }
  return pixels;
}
constexpr std::array<uint8_t, kBitmapRowBytes * kImageHeight> kToolbarPixels = ToolbarPixels();

constexpr ui::BitmapTemplate kBitmaps[] = {
    {kToolbarBitmapResource, kBitmapWidth, kImageHeight, 4, kToolbarPixels},
};

// --- Dialogs --------------------------------------------------------------

constexpr ui::DialogTemplate kDialogs[] = {
    {kChooseAclTypeDialog, "Choose ACL Type for ", {0, 0, 222, 116}, kChooseAclTypeControls},
    {kDeleteAclTypeDialog, "Choose ACL Type to Remove for ", {0, 0, 222, 116},
     kDeleteAclTypeControls},
    {"VIEWACL", "Viewing Access Control for ", {0, 0, 300, 166}, kViewAclControls},
    {kFindFilesDialog, "Find Objects with Vantoria Access Control", {0, 0, 232, 138},
     kFindFilesControls},
    {kFindInfoDialog, "Searching Disk", {0, 0, 332, 74}, kFindInfoControls},
    {kFindResultsDialog, "Search Results", {0, 0, 300, 176}, kFindResultsControls},
    {kTestAclDialog, "Test Vantoria Access Control for ", {0, 0, 400, 188}, kTestAclControls},
    {kDeleteAclDialog, "Remove Vantoria  Access Control", {0, 0, 240, 82}, kDeleteAclControls},
    {kDelConfirmDialog, "Confirm Vantoria Access Control Removal", {0, 0, 242, 66}, kDelConfirmControls},
    {kEditSecurityDialog, "Edit Vantoria Access Control", {0, 0, 358, 246}, kEditSecurityControls},
    {kMergeAclDialog, "Merge new ACLs with existing Access Control", {0, 0, 320, 184}, kMergeAclControls},
};

}  // namespace

ui::ResourceTable EditorResourceTable() {
  ui::ResourceTable table;
  table.menus = kMenus;
  table.strings = kStrings;
  table.cursors = kCursors;
  table.bitmaps = kBitmaps;
  table.dialogs = kDialogs;
  table.icons = {&kConfirmIcon, 1};
  return table;
}

ui::Module RegisterEditorResources() {
  return ui::RegisterResources(kModuleName, EditorResourceTable());
}

}  // namespace editor
