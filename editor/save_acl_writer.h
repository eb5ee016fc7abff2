// Writers that replace the ACL files of a propagated save in parallel: the
// walk reads, asks and decides in its own thread, and hands each file's new
// content here with the file's lock, which the writer gives back once the
// file is replaced. Most of a replacement's time is the file system's own
// work (a new inode, the rename, the data written out at the rename), which
// runs side by side for different files. What became of each file is kept
// in the order the files were handed over, for the walk to report.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"

namespace editor {

// Replaces one ACL file with `content`, hidden, through the platform's atomic
// replace (synced later when `deferSync`). A read-only file has only that
// bit taken off for the rewrite and put back should it fail. kOk, or the
// error; `opened` tells whether the failure came after the file was opened.
platform::Status ReplaceAclFile(const char* aclPath, const std::string& content, bool deferSync,
                                bool* opened);

// What became of one ACL file.
struct AclOutcome {
  std::string aclPath;
  bool removed = false;  // removed rather than written
  platform::Status status = platform::kOk;
  bool opened = false;   // a failed write: whether it came after the file was opened
};

class AclWriterPool {
 public:
  explicit AclWriterPool(int threads);
  ~AclWriterPool();  // waits for every file handed over
  AclWriterPool(const AclWriterPool&) = delete;
  AclWriterPool& operator=(const AclWriterPool&) = delete;

  // Hands a file over with its lock (given back once it is written); waits
  // while many are pending. False once a write has failed: then nothing is
  // handed over and the lock stays the caller's. The files of one folder go
  // to one writer, in order: writers in the same folder would wait for the
  // file system's lock on it.
  bool Write(std::string aclPath, std::string content, platform::ReplaceLock* lock);
  // An outcome known already (a file removed by the walk), kept in order
  // with those of the files handed over before it.
  void Record(AclOutcome outcome);
  // The next outcome in order once it is known: false when there is none
  // yet (or none left).
  bool NextOutcome(AclOutcome* outcome);
  // Waits until every file handed over is written. True when all were.
  bool Finish();

 private:
  struct Job {
    std::string aclPath;
    std::string content;
    platform::ReplaceLock* lock = nullptr;
    uint64_t ticket = 0;  // its place among the outcomes
  };
  // Each writer is woken only for its own queue.
  struct Queue {
    std::deque<Job> jobs;
    std::condition_variable work;
  };
  struct Slot {
    AclOutcome outcome;
    bool known = false;
  };
  void Run(size_t index);
  template <typename Ready>
  void WaitForRoom(std::unique_lock<std::mutex>& lock, Ready ready) {
    ++roomWaiters_;
    room_.wait(lock, ready);
    --roomWaiters_;
  }

  std::mutex mutex_;
  std::condition_variable room_;
  int roomWaiters_ = 0;  // threads waiting on room_: the others need no wake-up
  std::deque<Queue> queues_;  // one per writer
  size_t pending_ = 0;        // in every queue
  std::string lastFolder_;
  size_t lastWriter_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
  std::deque<Slot> outcomes_;  // from ticket firstTicket_ on
  uint64_t firstTicket_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace editor
