// The service side of service control: a running service answers its
// callers here, several at once, without any of them holding up another.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/registry_pg.h"

#include "platform/service.h"
#include "platform/service_wire.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

using service_wire::Reply;
using service_wire::Request;

std::atomic<int> g_callerTimeoutMs{kServiceCallerTimeoutMs};

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The reply is a few dozen bytes on a fresh socket: it goes at once or the
// caller is gone.
void SendReply(int fd, const Reply& reply) { send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT); }

Reply Answer(const Request& request, const ServiceEndpoint::Handler& handler) {
  Reply reply{service_wire::kMagic, kOk, {}};
  if (request.magic != service_wire::kMagic || request.version != service_wire::kVersion) {
    reply.result = kInvalidParameter;
  } else if (request.op == service_wire::kOpControl && handler.control) {
    reply.result = handler.control(handler.context, request.control, &reply.status);
  } else if (request.op == service_wire::kOpQuery && handler.query) {
    handler.query(handler.context, &reply.status);
  } else {
    reply.result = kInvalidParameter;
  }
  return reply;
}

}  // namespace

void ServiceEndpoint::Drop(size_t index) {
  close(callers_[index].fd);
  callers_.erase(callers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Takes every caller waiting on the listener.
void ServiceEndpoint::Accept(int* answered) {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // none left (EAGAIN), or one that went away before we took it
    if (!service_wire::PeerIsOwner(fd)) {
      SendReply(fd, Reply{service_wire::kMagic, kAccessDenied, {}});
      close(fd);
      ++*answered;
      continue;
    }
    // The one waiting longest makes room: a caller that means it has sent
    // its request long before.
    if (callers_.size() >= kMaxServiceCallers) Drop(0);
    Caller caller;
    caller.fd = fd;
    caller.deadlineMs = NowMs() + g_callerTimeoutMs.load();
    callers_.push_back(caller);
  }
}

bool ServiceEndpoint::Receive(Caller* caller, const Handler& handler) {
  static_assert(sizeof caller->request == sizeof(Request), "a request fills the buffer");
  ssize_t n;
  do {
    n = recv(caller->fd, caller->request + caller->received, sizeof(Request) - caller->received, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {  // gone before its request was in
    caller->deadlineMs = 0;
    return false;
  }
  caller->received += static_cast<uint32_t>(n);
  if (caller->received < sizeof(Request)) return false;
  Request request;
  memcpy(&request, caller->request, sizeof request);
  SendReply(caller->fd, Answer(request, handler));
  caller->deadlineMs = 0;  // done: dropped with the expired ones
  return true;
}

// Hands the controls the other nodes sent, as they came, to the handler.
int ServiceEndpoint::HearFarm(const Handler& handler) {
  std::vector<uint32_t> controls;
  farm_->Poll(&controls);
  for (uint32_t control : controls) {
    ServiceStatus ignored;
    if (handler.control) handler.control(handler.context, control, &ignored);
  }
  return static_cast<int>(controls.size());
}

Status ServiceEndpoint::Serve(int timeoutMs, const Handler& handler) {
  if (!IsOpen()) return kInvalidHandle;
  int64_t end = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  std::vector<pollfd> waiting;
  for (;;) {
    int64_t now = NowMs();
    int64_t wake = end;
    for (const Caller& caller : callers_) {
      if (wake < 0 || caller.deadlineMs < wake) wake = caller.deadlineMs;
    }
    int farmFd = farm_ ? farm_->fd() : -1;
    int farmWait = farm_ ? farm_->WaitMs() : -1;
    if (farmWait >= 0 && (wake < 0 || now + farmWait < wake)) wake = now + farmWait;
    int wait = wake < 0 ? -1 : static_cast<int>(wake > now ? wake - now : 0);
    waiting.assign(1, pollfd{listener_, POLLIN, 0});
    for (const Caller& caller : callers_) waiting.push_back(pollfd{caller.fd, POLLIN, 0});
    if (farmFd >= 0) waiting.push_back(pollfd{farmFd, POLLIN, 0});
    int ready = poll(waiting.data(), waiting.size(), wait);
    if (ready < 0 && errno != EINTR) return StatusFromErrno(errno, socketPath_);

    int answered = 0;
    // The farm's connection: a control, a loss, or the time to reconnect.
    if (farm_ && ((farmFd >= 0 && waiting.back().revents != 0) || (farmFd < 0 && farmWait >= 0 &&
                                                                   NowMs() >= now + farmWait))) {
      answered += HearFarm(handler);
    }
    if (ready > 0) {
      // Callers first: the listener may add more behind them.
      for (size_t i = 0; i < callers_.size(); ++i) {
        if (waiting[i + 1].revents != 0 && Receive(&callers_[i], handler)) ++answered;
      }
      if (waiting[0].revents & POLLIN) Accept(&answered);
    }
    now = NowMs();
    for (size_t i = callers_.size(); i-- > 0;) {
      if (callers_[i].deadlineMs <= now) Drop(i);
    }
    if (answered > 0) return kOk;
    if (ready < 0) return kWaitTimeout;  // a signal: let the caller look at it
    if (end >= 0 && now >= end) return kWaitTimeout;
  }
}

Status RunServiceLoop(ServiceEndpoint* endpoint, const ServiceEndpoint::Handler& handler,
                      const std::function<bool()>& keepRunning, int tickMs) {
  Status result = kOk;
  while (keepRunning()) {
    Status s = endpoint->Serve(tickMs, handler);
    if (s != kOk && s != kWaitTimeout) {
      result = s;
      break;
    }
  }
  endpoint->Close();
  return result;
}

namespace service_testing {
void SetCallerTimeout(int milliseconds) {
  g_callerTimeoutMs = milliseconds > 0 ? milliseconds : kServiceCallerTimeoutMs;
}
}  // namespace service_testing

}  // namespace platform
