// Thread queues: posted and sent messages, timers, pumping.
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/status.h"
#include "ui/internal.h"
#include "ui/messages.h"

namespace ui {
namespace detail {
namespace {

// Completes every request still waiting when a thread ends, so that no
// sender waits for a thread that is gone.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  ~QueueHolder() {
    std::deque<SentRequest*> pending;
    {
      std::lock_guard lock(queue->mutex);
      queue->alive = false;
      pending.swap(queue->sent);
    }
    for (SentRequest* r : pending) {
      auto sender = r->sender;
      {
        std::lock_guard lock(sender->mutex);
        r->result = 0;
        r->done = true;
      }
      sender->wake.notify_all();
    }
  }
};

void Complete(SentRequest* r, LResult result) {
  auto sender = r->sender;  // r lives on the sender's stack: keep the queue
  {
    std::lock_guard lock(sender->mutex);
    r->result = result;
    r->done = true;
  }
  sender->wake.notify_all();
}

bool HasDueTimerLocked(ThreadQueue& q, std::chrono::steady_clock::time_point now) {
  for (const Timer& t : q.timers) {
    if (t.due <= now) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local QueueHolder holder;
  return holder.queue;
}

void Wake(const std::shared_ptr<ThreadQueue>& queue) {
  if (!queue) return;
  {
    std::lock_guard lock(queue->mutex);
    queue->woken = true;
  }
  queue->wake.notify_all();
}

}  // namespace detail

using detail::CurrentQueue;
using detail::ThreadQueue;

bool PostMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(window);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    target = w->thread;
  }
  {
    std::lock_guard lock(target->mutex);
    if (!target->alive) return false;
    target->posted.push_back({window, message, wParam, lParam});
  }
  target->wake.notify_all();
  return true;
}

LResult SendMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(window);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    target = w->thread;
  }
  auto me = CurrentQueue();
  if (target == me) return detail::Dispatch(window, message, wParam, lParam);

  detail::SentRequest request{window, message, wParam, lParam, 0, false, me};
  {
    std::lock_guard lock(target->mutex);
    if (!target->alive) return 0;
    target->sent.push_back(&request);
  }
  target->wake.notify_all();
  for (;;) {
    {
      std::unique_lock lock(me->mutex);
      me->wake.wait(lock, [&] { return request.done || !me->sent.empty(); });
      if (request.done) break;
    }
    ServiceSentMessages();  // someone is sending to us meanwhile
  }
  return request.result;
}

LResult SendDlgItemMessage(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam) {
  Hwnd control = GetDlgItem(dialog, id);
  if (control == Hwnd::None) return 0;
  return SendMessage(control, message, wParam, lParam);
}

int ServiceSentMessages(int limit) {
  auto me = CurrentQueue();
  int handled = 0;
  while (limit < 0 || handled < limit) {
    detail::SentRequest* r = nullptr;
    {
      std::lock_guard lock(me->mutex);
      if (me->sent.empty()) break;
      r = me->sent.front();
      me->sent.pop_front();
    }
    bool exists;
    {
      std::lock_guard lock(detail::StateMutex());
      exists = detail::FindLocked(r->window) != nullptr;
    }
    LResult result = exists ? detail::Dispatch(r->window, r->message, r->wParam, r->lParam) : 0;
    detail::Complete(r, result);
    ++handled;
  }
  return handled;
}

bool PumpMessages() {
  auto me = CurrentQueue();
  bool any = false;
  for (;;) {
    if (ServiceSentMessages() > 0) any = true;
    detail::PostedMessage m;
    {
      std::lock_guard lock(me->mutex);
      me->woken = false;
      if (me->posted.empty()) break;
      m = me->posted.front();
      me->posted.pop_front();
    }
    bool exists;
    {
      std::lock_guard lock(detail::StateMutex());
      exists = detail::FindLocked(m.window) != nullptr;
    }
    if (exists) detail::Dispatch(m.window, m.message, m.wParam, m.lParam);
    any = true;
  }
  // Each due timer fires once per pump, as the original folds missed ticks.
  auto now = std::chrono::steady_clock::now();
  std::vector<detail::Timer> due;
  {
    std::lock_guard lock(me->mutex);
    for (detail::Timer& t : me->timers) {
      if (t.due <= now) {
        due.push_back(t);
        t.due = now + t.period;
      }
    }
  }
  for (const detail::Timer& t : due) {
    if (IsWindow(t.window)) detail::Dispatch(t.window, kWmTimer, t.id, 0);
    any = true;
  }
  return any;
}

bool WaitMessage(int timeoutMs) {
  auto me = CurrentQueue();
  std::unique_lock lock(me->mutex);
  auto ready = [&] {
    return !me->sent.empty() || !me->posted.empty() || me->quit || me->woken ||
           detail::HasDueTimerLocked(*me, std::chrono::steady_clock::now());
  };
  auto deadline = std::chrono::steady_clock::time_point::max();
  if (timeoutMs >= 0)
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ready()) {
    auto until = deadline;
    for (const detail::Timer& t : me->timers) until = std::min(until, t.due);
    if (until == std::chrono::steady_clock::time_point::max()) {
      me->wake.wait(lock);
    } else {
      me->wake.wait_until(lock, until);
      if (std::chrono::steady_clock::now() >= deadline) return ready();
    }
  }
  return true;
}

bool WaitServicingSentMessages(const std::function<bool()>& done, int timeoutMs) {
  auto me = CurrentQueue();
  auto deadline = std::chrono::steady_clock::time_point::max();
  if (timeoutMs >= 0)
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ServiceSentMessages();
    if (done()) return true;
    std::unique_lock lock(me->mutex);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    auto until =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    me->wake.wait_until(lock, until, [&] { return !me->sent.empty() || me->woken; });
    me->woken = false;
  }
}

void WakeThread(Hwnd window) {
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(window);
    if (w == nullptr) return;
    target = w->thread;
  }
  detail::Wake(target);
}

int RunMessageLoop() {
  auto me = CurrentQueue();
  for (;;) {
    PumpMessages();
    {
      std::lock_guard lock(me->mutex);
      if (me->quit) {
        me->quit = false;
        return me->quitCode;
      }
    }
    WaitMessage(-1);
  }
}

void PostQuitMessage(int exitCode) {
  auto me = CurrentQueue();
  {
    std::lock_guard lock(me->mutex);
    me->quit = true;
    me->quitCode = exitCode;
  }
  me->wake.notify_all();
}

bool TakeQuitMessage(int* exitCode) {
  auto me = CurrentQueue();
  std::lock_guard lock(me->mutex);
  if (!me->quit) return false;
  me->quit = false;
  if (exitCode) *exitCode = me->quitCode;
  return true;
}

uint32_t SetTimer(Hwnd window, uint32_t timerId, uint32_t elapseMs) {
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(window);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    target = w->thread;
  }
  auto period = std::chrono::milliseconds(elapseMs);
  {
    std::lock_guard lock(target->mutex);
    auto& timers = target->timers;
    timers.erase(std::remove_if(
                     timers.begin(), timers.end(),
                     [&](const detail::Timer& t) { return t.window == window && t.id == timerId; }),
                 timers.end());
    timers.push_back({window, timerId, period, std::chrono::steady_clock::now() + period});
  }
  target->wake.notify_all();
  return timerId;
}

bool KillTimer(Hwnd window, uint32_t timerId) {
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(window);
    if (w == nullptr) return false;
    target = w->thread;
  }
  std::lock_guard lock(target->mutex);
  auto& timers = target->timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const detail::Timer& t) {
    return t.window == window && t.id == timerId;
  });
  if (it == timers.end()) return false;
  timers.erase(it);
  return true;
}

}  // namespace ui
