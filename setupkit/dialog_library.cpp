// The dialog library "mscuistf.dll": the dialogs an installer shows, with
// texts for the person installing. Laid out to fit a 100 x 35 terminal.
#include "setupkit/dialog_ids.h"
#include "setupkit/setupkit.h"
#include "ui/resources.h"

namespace setupkit {

namespace {

using namespace ui::style;
using ui::ControlKind;
namespace id = ids;

constexpr ui::ControlTemplate kWelcome[] = {
    {id::kText, ControlKind::Static,
     "Welcome to Vantoria Setup. Setup installs the Vantoria web server on this computer: the "
     "server itself as the service \"Vantoria\", the Access Control Editor for File Manager, "
     "the performance counters, the administration tools and sample documents.",
     {10, 8, 260, 40}},
    {103, ControlKind::Static,
     "Choose Continue to go on, Read Me to read the release notes first, or Exit to leave "
     "without installing anything.",
     {10, 56, 260, 24}},
    {id::kContinue, ControlKind::PushButton, "&Continue", {10, 96, 56, 14}, kTabStop | kDefault},
    {id::kBack, ControlKind::PushButton, "&Read Me", {76, 96, 56, 14}, kTabStop},
    {id::kExit, ControlKind::PushButton, "E&xit", {142, 96, 56, 14}, kTabStop},
    {id::kHelp, ControlKind::PushButton, "&Help", {208, 96, 56, 14}, kTabStop},
};

constexpr ui::ControlTemplate kUpgrade[] = {
    {id::kText, ControlKind::Static,
     "Vantoria is installed on this computer already. Setup replaces the programs; choose what "
     "else it replaces. With neither box checked, your configuration and your documents stay "
     "as they are.",
     {10, 8, 260, 32}},
    {id::kFirstCheck, ControlKind::CheckBox,
     "&Reset the configuration to the defaults (virtual servers, realms and settings are lost)",
     {10, 48, 260, 16}, kTabStop | kAuto | kGroup},
    {id::kSecondCheck, ControlKind::CheckBox,
     "Reinstall the &sample documents and scripts (changed copies are replaced)",
     {10, 68, 260, 16}, kTabStop | kAuto},
    {id::kContinue, ControlKind::PushButton, "&Continue", {10, 96, 56, 14},
     kTabStop | kDefault | kGroup},
    {id::kExit, ControlKind::PushButton, "E&xit", {76, 96, 56, 14}, kTabStop},
};

constexpr ui::ControlTemplate kDestination[] = {
    {id::kText, ControlKind::Static,
     "Setup installs the web server's documents and samples into the directory below; it "
     "becomes the default server's document root. Type another directory as a drive path "
     "(such as C:\\www) to install elsewhere.",
     {10, 8, 260, 32}},
    {103, ControlKind::Static, "&Directory:", {10, 50, 44, 8}},
    {id::kEdit, ControlKind::Edit, "", {56, 48, 214, 12}, kTabStop, 255},
    {id::kContinue, ControlKind::PushButton, "&Continue", {10, 96, 56, 14}, kTabStop | kDefault},
    {id::kBack, ControlKind::PushButton, "&Back", {76, 96, 56, 14}, kTabStop},
    {id::kExit, ControlKind::PushButton, "E&xit", {142, 96, 56, 14}, kTabStop},
    {id::kHelp, ControlKind::PushButton, "&Help", {208, 96, 56, 14}, kTabStop},
};

constexpr ui::ControlTemplate kBadDirectory[] = {
    {id::kText, ControlKind::Static,
     "That directory cannot be used. Type a drive path such as C:\\WIN32APP\\VANTORIA: a drive "
     "letter, a colon and a backslash, then names without the characters < > : \" / | ? *. It "
     "must not be the directory Setup runs from.",
     {10, 8, 220, 40}},
    {id::kDetail, ControlKind::Static, "", {10, 48, 220, 16}},
    {id::kContinue, ControlKind::PushButton, "OK", {90, 72, 56, 14}, kTabStop | kDefault},
};

constexpr ui::ControlTemplate kClosePrograms[] = {
    {id::kText, ControlKind::Static,
     "Setup replaces files that these programs use. Close File Manager, Control Panel, "
     "Performance Monitor and the Vantoria Configuration applet, then choose Continue.",
     {10, 8, 260, 32}},
    {id::kDetail, ControlKind::Static, "", {10, 48, 260, 24}},
    {id::kContinue, ControlKind::PushButton, "&Continue", {10, 96, 56, 14}, kTabStop | kDefault},
    {id::kCancel, ControlKind::PushButton, "Cancel", {76, 96, 56, 14}, kTabStop},
    {id::kExit, ControlKind::PushButton, "E&xit", {142, 96, 56, 14}, kTabStop},
};

constexpr ui::ControlTemplate kComplete[] = {
    {id::kText, ControlKind::Static,
     "Vantoria is installed. The server runs as the service \"Vantoria\"; File Manager offers "
     "the Access Control Editor in its Vantoria menu.",
     {10, 8, 260, 24}},
    {103, ControlKind::Static,
     "Choose Configure to open the Vantoria Configuration applet now, or Finish to leave Setup.",
     {10, 40, 260, 24}},
    {id::kContinue, ControlKind::PushButton, "&Configure", {10, 96, 56, 14}, kTabStop | kDefault},
    {id::kExit, ControlKind::PushButton, "&Finish", {76, 96, 56, 14}, kTabStop},
    {id::kHelp, ControlKind::PushButton, "&Help", {142, 96, 56, 14}, kTabStop},
};

constexpr ui::ControlTemplate kQuit[] = {
    {id::kText, ControlKind::Static,
     "Setup has not finished. If you exit now, Vantoria is not completely installed; what "
     "Setup has done so far stays, and running Setup again completes it.",
     {10, 8, 220, 32}},
    {103, ControlKind::Static, "Exit Setup?", {10, 44, 220, 8}},
    {id::kContinue, ControlKind::PushButton, "&Continue Setup", {10, 60, 70, 14},
     kTabStop | kDefault},
    {id::kExit, ControlKind::PushButton, "E&xit Setup", {90, 60, 70, 14}, kTabStop},
    {id::kHelp, ControlKind::PushButton, "&Help", {170, 60, 56, 14}, kTabStop},
};

constexpr ui::ControlTemplate kFatal[] = {
    {id::kText, ControlKind::Static,
     "Setup could not complete the installation, and Vantoria is not completely installed. "
     "Correct the problem Setup reported, then run Setup again.",
     {10, 8, 220, 32}},
    {id::kContinue, ControlKind::PushButton, "OK", {90, 56, 56, 14}, kTabStop | kDefault},
};

constexpr ui::ControlTemplate kHelpText[] = {
    {id::kText, ControlKind::Static,
     "Setup copies Vantoria from the directory it runs from. The destination directory holds "
     "the default server's documents, the sample scripts and the uninstaller; the programs go "
     "to the system directory. On a computer where Vantoria is installed, Setup keeps your "
     "configuration unless you choose to reset it, and keeps your documents unless you "
     "choose to reinstall the samples.",
     {10, 8, 260, 56}},
    {103, ControlKind::Static,
     "In every dialog Exit leaves Setup after asking; what was done so far stays in place.",
     {10, 70, 260, 16}},
    {id::kContinue, ControlKind::PushButton, "OK", {110, 96, 56, 14}, kTabStop | kDefault},
};

constexpr ui::ControlTemplate kCopying[] = {
    {id::kCopyFile, ControlKind::Static, "", {10, 8, 220, 8}},
    {id::kCopyBar, ControlKind::Static, "", {10, 24, 220, 8}},
    {id::kCopyCounts, ControlKind::Static, "", {10, 40, 220, 8}},
    {id::kCancel, ControlKind::PushButton, "&Stop", {90, 56, 56, 14}, kTabStop | kDefault},
};

constexpr ui::DialogTemplate kDialogs[] = {
    {100, "Welcome", {0, 0, 280, 118}, kWelcome},
    {112, "Upgrade Options", {0, 0, 280, 118}, kUpgrade},
    {300, "Destination Directory", {0, 0, 280, 118}, kDestination},
    {6400, "Invalid Directory", {0, 0, 240, 94}, kBadDirectory},
    {119, "Close Programs", {0, 0, 280, 118}, kClosePrograms},
    {105, "Setup Complete", {0, 0, 280, 118}, kComplete},
    {200, "Exit Setup", {0, 0, 240, 82}, kQuit},
    {400, "Setup Failed", {0, 0, 240, 78}, kFatal},
    {900, "Setup Help", {0, 0, 280, 118}, kHelpText},
    {ids::kCopyDialog, "Copying Files", {0, 0, 240, 78}, kCopying},
};

// The frame's picture: a small server with a key, in the standard palette.
constexpr unsigned char kBitmapRows[] = {
    0x00, 0x00, 0x00, 0x00, 0x08, 0x88, 0x88, 0x80, 0x08, 0x77, 0x77, 0x80, 0x08, 0x7a, 0xa7, 0x80,
    0x08, 0x77, 0x77, 0x80, 0x08, 0x7e, 0xe7, 0x80, 0x08, 0x88, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00,
};
constexpr ui::BitmapTemplate kBitmaps[] = {{ids::kFrameBitmap, 8, 8, 4, kBitmapRows}};

}  // namespace

ui::Module LoadDialogLibrary() {
  ui::ResourceTable table;
  table.dialogs = kDialogs;
  table.bitmaps = kBitmaps;
  return ui::RegisterResources(kDialogLibrary, table);
}

void FreeDialogLibrary() {
  ui::Module module = ui::FindResourceModule(kDialogLibrary);
  if (module != ui::Module::None) ui::UnregisterResources(module);
}

}  // namespace setupkit
