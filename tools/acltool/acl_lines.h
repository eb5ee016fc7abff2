// ACL lines as the tools take them: checked by the editor's strict reader
// before anything is written, and compared as the editor compares them.
#pragma once
#include <string>
#include <vector>

namespace acltool {

// Where each problem is reported: "<where>: <the reader's words>".
struct LineProblem {
  std::string where;
  std::string text;
};

// Takes each given line as the editor's reader takes it (display form or
// not) into `display`, in the order the editor's list would hold them
// ("Redirect-to" and "Security-File" first). A line the reader rejects or
// reduces to nothing, a line too long for the reader, a line end inside a
// line, and a duplicate are problems; `source` names the lines in them
// ("line 2"). True when there was none.
bool CheckLines(const std::vector<std::string>& given, const std::string& source,
                std::vector<std::string>* display, std::vector<LineProblem>* problems);

// The same for an ACL file on disk (its problems as FILE:LINE). `error`
// gets the reason when the file cannot be read; then the result is false
// with no problem added.
bool CheckLineFile(const std::string& path, std::vector<std::string>* display,
                   std::vector<LineProblem>* problems, std::string* error);

// Whether two display lines are the same line: entries compare ignoring
// case (as the editor's duplicate test does), "Redirect-to" and
// "Security-File" lines by header ignoring case and value exactly.
bool SameAclLine(const std::string& a, const std::string& b);

// "Redirect-to" or "Security-File" (ignoring case), which an ACL holds once.
bool IsSingleLine(const std::string& line);

// Whether a display line is an entry (Allow or Reject) of the user, or with
// `group` of the group, `name` (ignoring case).
bool IsEntryOf(const std::string& line, bool group, const std::string& name);

// The lines the editor's reader gives for a file that holds `written`
// (lines it accepts, in display form): its "Redirect-to" and
// "Security-File" lines come first, each put on top as it is read, so the
// order of those two turns round.
std::vector<std::string> ReadBackOrder(const std::vector<std::string>& written);

}  // namespace acltool
