// The writer pool of a propagated save: one queue per folder, outcomes in order.
#include "editor/save_acl_writer.h"

#include <algorithm>

#include "aclcore/placement.h"
#include "platform/files.h"

namespace editor {

namespace {
constexpr size_t kMostPending = 256;
// A walk that found the queues full waits until they are down to this, so
// that it is woken once for many files, not once for each.
constexpr size_t kRefillAt = kMostPending / 2;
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
    std::unique_lock guard(mutex_);
    WaitForRoom(guard, [this] { return pending_ == 0 && busy_ == 0; });
    stopping_ = true;
  }
  for (Queue& queue : queues_) queue.work.notify_one();
  for (std::thread& thread : threads_) thread.join();
}

bool AclWriterPool::Write(std::string aclPath, std::string content, platform::ReplaceLock* lock) {
  Queue* queue = nullptr;
  {
    std::unique_lock guard(mutex_);
    if (pending_ >= kMostPending) WaitForRoom(guard, [this] { return pending_ <= kRefillAt || failed_; });
    if (failed_) return false;
    std::string folder = aclPath.substr(0, aclPath.find_last_of('\\'));
    if (folder != lastFolder_) {
      lastWriter_ = (lastWriter_ + 1) % queues_.size();
      lastFolder_ = std::move(folder);
    }
    uint64_t ticket = firstTicket_ + outcomes_.size();
    outcomes_.push_back({{aclPath, false, platform::kOk, false}, false});
    queue = &queues_[lastWriter_];
    queue->jobs.push_back({std::move(aclPath), std::move(content), lock, ticket});
    ++pending_;
  }
  queue->work.notify_one();
  return true;
}

void AclWriterPool::Record(AclOutcome outcome) {
  std::lock_guard guard(mutex_);
  outcomes_.push_back({std::move(outcome), true});
}

bool AclWriterPool::NextOutcome(AclOutcome* outcome) {
  std::lock_guard guard(mutex_);
  if (outcomes_.empty() || !outcomes_.front().known) return false;
  *outcome = std::move(outcomes_.front().outcome);
  outcomes_.pop_front();
  ++firstTicket_;
  return true;
}

bool AclWriterPool::Finish() {
  std::unique_lock guard(mutex_);
  WaitForRoom(guard, [this] { return pending_ == 0 && busy_ == 0; });
  return !failed_;
}

void AclWriterPool::Run(size_t index) {
  Queue& mine = queues_[index];
  for (;;) {
    Job job;
    {
      std::unique_lock guard(mutex_);
      mine.work.wait(guard, [&] { return stopping_ || !mine.jobs.empty(); });
      if (mine.jobs.empty()) return;
      job = std::move(mine.jobs.front());
      mine.jobs.pop_front();
      --pending_;
      ++busy_;
    }
    bool opened = false;
    platform::Status status = ReplaceAclFile(job.aclPath.c_str(), job.content, true, &opened);
    platform::UnlockForReplace(job.lock);
    bool wake = false;
    {
      std::lock_guard guard(mutex_);
      --busy_;
      Slot& slot = outcomes_[job.ticket - firstTicket_];
      slot.outcome.status = status;
      slot.outcome.opened = opened;
      slot.known = true;
      if (status != platform::kOk) failed_ = true;
      // Every waiter waits for the queues to be down to kRefillAt at least.
      wake = roomWaiters_ > 0 && (pending_ <= kRefillAt || failed_);
    }
    if (wake) room_.notify_all();
  }
}

}  // namespace editor
