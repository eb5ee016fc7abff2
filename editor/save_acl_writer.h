// Writers that replace the ACL files of a propagated save in parallel: the
// walk reads, asks and decides in its own thread, and hands each file's new
// content here. Most of a replacement's time is the file system's own work
// (a new inode, the rename, the data written out at the rename), which runs
// side by side for different files.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status.h"

namespace editor {

// Replaces one ACL file with `content`, hidden, through the platform's atomic
// replace (synced later when `deferSync`). A read-only file has only that
// bit taken off for the rewrite and put back should it fail. kOk, or the
// error; `opened` tells whether the failure came after the file was opened.
platform::Status ReplaceAclFile(const char* aclPath, const std::string& content, bool deferSync,
                                bool* opened);

class AclWriterPool {
 public:
  explicit AclWriterPool(int threads);
  ~AclWriterPool();  // waits for every file handed over
  AclWriterPool(const AclWriterPool&) = delete;
  AclWriterPool& operator=(const AclWriterPool&) = delete;

  // Hands a file over; waits while many are pending. False, with nothing
  // handed over, once a write has failed. The files of one folder go to one
  // writer, in order: writers in the same folder would wait for its lock.
  bool Write(std::string aclPath, std::string content);
  // Waits until every file handed over is written. True when all were.
  bool Finish();

  // The first failure: its file, its error, and whether it was opened.
  struct Failure {
    std::string aclPath;
    platform::Status status = platform::kOk;
    bool opened = false;
  };
  Failure FirstFailure();

 private:
  struct Job {
    std::string aclPath;
    std::string content;
  };
  // Each writer is woken only for its own queue.
  struct Queue {
    std::deque<Job> jobs;
    std::condition_variable work;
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
  Failure failure_;
  std::vector<std::thread> threads_;
};

}  // namespace editor
