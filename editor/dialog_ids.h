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

// TESTACL
constexpr int kTestResults = 1050;
constexpr int kTestUser = 1051;
constexpr int kTestMethod = 1052;
constexpr int kTestHost = 1053;
constexpr int kTestRun = 1054;
constexpr int kTestHelp = 1055;
constexpr int kTestUseVirtualPath = 1056;
constexpr int kTestClear = 1057;
constexpr int kTestEdit = 1058;
constexpr int kTestRealm = 1059;

// DELETEACL
constexpr int kDeleteDirectory = 1069;
constexpr int kDeleteNames = 1070;
constexpr int kDeleteHelp = 1072;
constexpr int kDeleteProgress = 1073;

// DELCONFIRM ("&Yes" is 1, "&Cancel" 2)
constexpr int kConfirmPath = 1074;
constexpr int kConfirmYesToAll = 1075;
constexpr int kConfirmNo = 1076;

}  // namespace editor::ids
