// The hooks of the editor's save as aclset answers them.
#include <cstdio>
#include <map>

#include "aclcore/placement.h"
#include "include/acl_kind.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/acltool/aclset.h"

namespace aclset {

void Fail(const std::string& subject, const std::string& text) {
  fprintf(stderr, "aclset: %s: %s\n", subject.c_str(), text.c_str());
}

bool ObjectPath(const std::string& given, std::string* object) {
  if (!cli::TypedPath(kProgram, given.c_str(), object)) return false;
  if (platform::IsDrivePath(object->c_str())) return true;
  Fail(given, "not below a drive of this installation (VANTORIA_PREFIX)");
  return false;
}

void PrintProblems(const std::vector<acltool::LineProblem>& problems) {
  for (const acltool::LineProblem& problem : problems) Fail(problem.where, problem.text);
}

int SaveResultStatus(int result) { return result == 0 ? kExitOk : kExitError; }

namespace {

Session* Of(void* context) { return static_cast<Session*>(context); }

// How many lines of `to` are not in `from`, counting repeats.
long Added(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  std::map<std::string, long> left;
  for (const std::string& line : from) ++left[line];
  long added = 0;
  for (const std::string& line : to) {
    auto it = left.find(line);
    if (it != left.end() && it->second > 0)
      --it->second;
    else
      ++added;
  }
  return added;
}

void Warn(void* context, const char* text) {
  Session* session = Of(context);
  session->FlushMark();
  fprintf(stderr, "aclset: %s\n", text);
  session->Raise(kExitRefused);
}

bool AskRemove(void* context, const char*) { return Of(context)->removeEmpty; }

int ChooseKind(void* context, const char* directory) {
  Session* session = Of(context);
  session->FlushMark();
  return session->chooseKind ? session->chooseKind(directory) : editor::kKindPassed;
}

void Visit(void* context, const char* path, bool isDirectory) {
  Session* session = Of(context);
  session->FlushMark();
  if (!isDirectory || session->browseOption == editor::kBrowseKeep) return;
  char mark[kAclPathSize];
  if (!NoBrowseMarkPath(path, mark)) return;
  bool present = platform::FileExists(mark);
  if (session->dryRun) {
    bool wanted = session->browseOption == editor::kBrowseDisable;
    if (present != wanted) printf("# would %s %s\n", wanted ? "create" : "delete", mark);
    if (wanted) ++(present ? session->marksPresent : session->marksMade);
    return;
  }
  session->markPath = mark;
  session->markBefore = present;
  session->markPending = true;
}

bool Content(void* context, const editor::MergeRequest& request, std::vector<std::string>* lines) {
  Session* session = Of(context);
  session->FlushMark();
  if (!session->changesAcl) return false;
  const std::vector<std::string>& old = *request.oldLines;
  std::vector<std::string> next = session->compute(request);
  bool remove = next.empty() && session->removeEmpty;
  if (remove ? !request.oldExists : request.oldExists && next == old) {
    ++session->unchanged;
    return false;
  }
  const char* kindName = AclKindDisplayName(request.kind);
  if (session->dryRun) {
    if (remove) {
      printf("# would remove %s (%s)\n", request.aclPath, kindName);
    } else {
      printf("# would write %s (%s)\n", request.aclPath, kindName);
      for (const std::string& line : next) printf("%s\n", line.c_str());
    }
    ++(remove ? session->removed : session->written);
    return false;
  }
  char text[kAclPathSize + 128];
  if (remove)
    snprintf(text, sizeof text, "removed %s (%s)", request.aclPath, kindName);
  else
    snprintf(text, sizeof text, "written %s (%s): +%ld -%ld", request.aclPath, kindName,
             Added(old, next), Added(next, old));
  // Said once the save knows it was done.
  session->pending.push_back({request.aclPath, text, remove, request.kind, request.oldExists});
  *lines = std::move(next);
  return true;
}

void DoneHook(void* context, const char* aclPath, bool removal, platform::Status result) {
  Of(context)->Done(aclPath, removal, result);
}

}  // namespace

cli::Effect g_changeEffect = cli::Effect::kNothing;

void NoteChange(int kind, bool replacedOld) {
  bool cached = replacedOld && (kind == kAclFile || kind == kAclBrowse);
  g_changeEffect = cli::Later(g_changeEffect, cached ? cli::Effect::kAtFlush : cli::Effect::kAtOnce);
}

editor::SaveHooks Session::Hooks() {
  editor::SaveHooks hooks;
  hooks.context = this;
  hooks.warn = Warn;
  hooks.askRemove = AskRemove;
  hooks.chooseKind = ChooseKind;
  hooks.visit = Visit;
  hooks.done = DoneHook;
  hooks.content = Content;
  return hooks;
}

void Session::Done(const char* aclPath, bool removal, platform::Status result) {
  FlushMark();
  // In the order they were handed over; a content removed by the save's
  // offer without one asked here has no report.
  auto it = pending.begin();
  while (it != pending.end() && it->aclPath != aclPath) ++it;
  if (it == pending.end()) return;
  Pending done = std::move(*it);
  pending.erase(it);
  if (result != 0) {
    // The save has said why (for the first write that failed).
    ++failed;
    Raise(kExitError);
    return;
  }
  ++(removal ? removed : written);
  NoteChange(done.kind, done.oldExists && !removal);  // a removal counts at once
  printf("%s\n", done.report.c_str());
}

void Session::FlushMark() {
  if (!markPending) return;
  markPending = false;
  bool after = platform::FileExists(markPath.c_str());
  if (after != markBefore) {
    printf("%s %s\n", after ? "created" : "deleted", markPath.c_str());
    g_changeEffect = cli::Later(g_changeEffect, cli::Effect::kAtOnce);
  }
  if (browseOption == editor::kBrowseDisable) ++(markBefore ? marksPresent : after ? marksMade : marksFailed);
}

void Session::Finish() {
  FlushMark();
  if (failed > 1) fprintf(stderr, "aclset: %ld ACL files were not changed\n", failed);
  fflush(stdout);
}

}  // namespace aclset
