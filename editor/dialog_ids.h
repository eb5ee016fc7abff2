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

// EDITSECURITY
constexpr int kEditLabel = 1031;
constexpr int kEditList = 1000;
constexpr int kEditUp = 1027;
constexpr int kEditDown = 1028;
constexpr int kEditContextHelp = 1001;
constexpr int kEditFlush = 1064;
constexpr int kEditType = 1003;
constexpr int kEditMethod = 1004;
constexpr int kEditMethodLabel = 1045;
constexpr int kEditRedirect = 1042;
constexpr int kEditRedirectLabel = 1043;
constexpr int kEditSecurityFile = 1113;
constexpr int kEditSecurityFileLabel = 1115;
constexpr int kEditBrowse = 1114;
constexpr int kEditRealm = 1007;
constexpr int kEditRealmLabel = 1096;
constexpr int kEditName = 1005;
constexpr int kEditNameLabel = 1006;
constexpr int kEditHost = 1058;
constexpr int kEditHostLabel = 1044;
constexpr int kEditAdd = 1008;
constexpr int kEditDelete = 1009;
constexpr int kEditModify = 1010;
constexpr int kEditBrowsing = 1014;
constexpr int kEditApplySubdirectories = 1089;
constexpr int kEditApplyFiles = 1090;
constexpr int kEditMultiple = 1098;
constexpr int kEditPrepend = 1011;
constexpr int kEditAppend = 1019;
constexpr int kEditReplace = 1012;
constexpr int kEditPrompt = 1013;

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

// FINDFILES
constexpr int kFindGlobal = 1019;
constexpr int kFindVirtualPath = 1020;
constexpr int kFindBrowse = 1021;
constexpr int kFindFile = 1022;
constexpr int kFindStartFrom = 1023;
constexpr int kFindHelp = 1024;
constexpr int kFindSubdirectories = 1026;

// FINDINFO
constexpr int kSearchFor = 1067;
constexpr int kSearchStart = 1068;
constexpr int kSearchDirectories = 1069;
constexpr int kSearchObjects = 1070;

// FINDRESULTS
constexpr int kResultsLabel = 1059;
constexpr int kResultsList = 1060;
constexpr int kResultsHelp = 1061;
constexpr int kResultsEdit = 1062;
constexpr int kResultsTest = 1063;
constexpr int kResultsRemove = 1064;
constexpr int kResultsView = 1088;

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
