// Control and dialog numbers of the dialog library.
#pragma once

namespace setupkit::ids {

// Buttons, and the event each one ends its dialog with.
constexpr int kContinue = 1;
constexpr int kCancel = 2;
constexpr int kBack = 3;
constexpr int kExit = 4;
constexpr int kHelp = 5;

constexpr int kText = 101;    // the dialog's main text
constexpr int kDetail = 102;  // a second line the installer may fill through a symbol
constexpr int kFirstCheck = 201;
constexpr int kSecondCheck = 202;
constexpr int kEdit = 301;

// The copy's progress dialog.
constexpr int kCopyDialog = 500;
constexpr int kCopyFile = 501;
constexpr int kCopyBar = 502;
constexpr int kCopyCounts = 503;

constexpr int kFrameBitmap = 114;

}  // namespace setupkit::ids
