#include "editor/save_acl_writer.h"

#include <algorithm>

#include "aclcore/placement.h"
#include "platform/files.h"

namespace editor {

namespace {
constexpr size_t kMostPending = 256;
// A failure the platform gave no code for: Win32's "device reported a failure".
constexpr platform::Status kUnexplainedFailure = 31;
}  // namespace

platform::Status ReplaceAclFile(const char* aclPath, const std::string& content, bool deferSync,
                                bool* opened) {
  *opened = false;
  uint32_t cleared = platform::kInvalidAttributes;
  platform::TextFile* file = platform::OpenText(aclPath, "w");
  if (!file && platform::LastError() == platform::kAccessDenied) {
    uint32_t present = platform::GetFileAttributes(aclPath);
    if (present != platform::kInvalidAttributes && (present & platform::kAttrReadOnly) &&
        platform::SetFileAttributes(aclPath, present & ~platform::kAttrReadOnly)) {
      cleared = present;
      file = platform::OpenText(aclPath, "w");
    }
  }
  platform::Status failure = platform::kOk;
  if (!file) {
    failure = platform::LastError();
  } else {
    *opened = true;
    platform::SetReplacementAttributes(file, platform::kAttrHidden);
    if (deferSync) platform::DeferReplacementSync(file);
    if (!platform::WriteText(file, content.c_str())) {
      failure = platform::LastError();
      platform::AbandonText(file);
    } else if (!platform::CloseText(file)) {
      failure = platform::LastError();
    }
  }
  if (failure != platform::kOk && cleared != platform::kInvalidAttributes)
    platform::SetFileAttributes(aclPath, cleared);
  return failure == platform::kOk ? platform::kOk : (failure ? failure : kUnexplainedFailure);
}

AclWriterPool::AclWriterPool(int threads) : queues_(static_cast<size_t>(std::max(threads, 1))) {
  for (size_t i = 0; i < queues_.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
}

AclWriterPool::~AclWriterPool() {
  {
    std::unique_lock lock(mutex_);
    WaitForRoom(lock, [this] { return pending_ == 0 && busy_ == 0; });
    stopping_ = true;
  }
  for (Queue& queue : queues_) queue.work.notify_one();
  for (std::thread& thread : threads_) thread.join();
}

bool AclWriterPool::Write(std::string aclPath, std::string content) {
  Queue* queue = nullptr;
  {
    std::unique_lock lock(mutex_);
    WaitForRoom(lock, [this] { return pending_ < kMostPending || failure_.status != platform::kOk; });
    if (failure_.status != platform::kOk) return false;
    std::string folder = aclPath.substr(0, aclPath.find_last_of('\\'));
    if (folder != lastFolder_) {
      lastWriter_ = (lastWriter_ + 1) % queues_.size();
      lastFolder_ = std::move(folder);
    }
    queue = &queues_[lastWriter_];
    queue->jobs.push_back({std::move(aclPath), std::move(content)});
    ++pending_;
  }
  queue->work.notify_one();
  return true;
}

bool AclWriterPool::Finish() {
  std::unique_lock lock(mutex_);
  WaitForRoom(lock, [this] { return pending_ == 0 && busy_ == 0; });
  return failure_.status == platform::kOk;
}

AclWriterPool::Failure AclWriterPool::FirstFailure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

void AclWriterPool::Run(size_t index) {
  Queue& mine = queues_[index];
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      mine.work.wait(lock, [&] { return stopping_ || !mine.jobs.empty(); });
      if (mine.jobs.empty()) return;
      job = std::move(mine.jobs.front());
      mine.jobs.pop_front();
      --pending_;
      ++busy_;
    }
    bool opened = false;
    platform::Status status = ReplaceAclFile(job.aclPath.c_str(), job.content, true, &opened);
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      --busy_;
      if (status != platform::kOk && failure_.status == platform::kOk) failure_ = {job.aclPath, status, opened};
      wake = roomWaiters_ > 0;
    }
    if (wake) room_.notify_all();
  }
}

}  // namespace editor
