// Control ids of the editor's dialogs, as their resources number them.
#pragma once

namespace editor::ids {

// CHOOSEACLTYPE
constexpr int kChooseGlobal = 1029;
constexpr int kChooseVirtualPath = 1031;
constexpr int kChooseBrowse = 1032;
constexpr int kChooseText = 1028;
constexpr int kChooseHelp = 1030;

// DELETEACLTYPE
constexpr int kRemoveGlobal = 1076;
constexpr int kRemoveVirtualPath = 1077;
constexpr int kRemoveBrowse = 1078;
constexpr int kRemoveText = 1080;
constexpr int kRemoveHelp = 1079;

// VIEWACL
constexpr int kViewLabel = 1081;
constexpr int kViewList = 1082;
constexpr int kViewClose = 1;
constexpr int kViewHelp = 1083;
constexpr int kViewEdit = 1084;
constexpr int kViewTest = 1085;
constexpr int kViewRemove = 1086;
constexpr int kViewPrevious = 1087;
constexpr int kViewNext = 1088;

// MERGEACL
constexpr int kMergeList = 1032;
constexpr int kMergeFrontButton = 1011;
constexpr int kMergeEndButton = 1019;
constexpr int kMergeReplaceButton = 1012;
constexpr int kMergeAccept = 1;
constexpr int kMergeSkipButton = 1038;
constexpr int kMergeCancelButton = 2;
constexpr int kMergeHelp = 1036;
constexpr int kMergeObject = 1033;
constexpr int kMergeKind = 1034;

}  // namespace editor::ids
