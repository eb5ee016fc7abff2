// The farm's controls as one node hears them: LISTEN on the registry's
// channel, on a connection of its own beside the registry's.
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/prefix.h"
#include "platform/registry_conf.h"
#include "platform/registry_pg.h"

namespace platform::registry_db {

namespace {

// Holds one PostgreSQL connection listening on the farm's channel and turns what arrives into
// control codes for one service. Start takes the send counts as a baseline; the caller then waits
// on fd() or for WaitMs() and calls Poll, which reads notifications or, while disconnected,
// retries once the pause is over. Both the table read in Connect and the notifications raise the
// counts in seen_, so a send met on both paths is handed over once. A non-empty conninfo_ marks
// the listener as started.
constexpr int64_t kFirstPauseMs = 250;
constexpr int64_t kMaxPauseMs = 10000;

int64_t NowMs() {
  // Monotonic, so setting the system clock neither shortens nor stretches a pause.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const char* Program() { return program_invocation_short_name; }

// "SERVICE\tCONTROL\tNODE\tSENT" as the sender wrote it.
bool ParsePayload(const char* payload, std::string* service, uint32_t* control, std::string* node,
                  int64_t* sent) {
  std::string text = payload ? payload : "";
  // "SPOOLER\t200\tnodeA\t7" gives a=7, b=11 and c=17, so the node is the 5 characters from 12.
  // With only two tabs c equals b and the payload is refused.
  size_t a = text.find('\t');
  size_t b = a == std::string::npos ? a : text.find('\t', a + 1);
  size_t c = text.rfind('\t');
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos || c <= b) {
    return false;
  }
  *service = text.substr(0, a);
  *control = static_cast<uint32_t>(strtoul(text.c_str() + a + 1, nullptr, 10));
  *node = text.substr(b + 1, c - b - 1);
  *sent = strtoll(text.c_str() + c + 1, nullptr, 10);
  return true;
}

}  // namespace

ControlListener::~ControlListener() { Stop(); }

bool ControlListener::Start(const std::string& service) {
  Stop();
  RegistryConf conf;
  if (ReadRegistryConf(PrefixDir(), &conf) != kOk || !conf.present) return false;
  conninfo_ = conf.conninfo;
  service_ = service;
  // Poll compares the payload's service exactly, so the case is settled here.
  for (char& c : service_) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  node_ = NodeName();
  seen_.clear();
  lost_ = false;
  pauseMs_ = 0;
  std::vector<uint32_t> none;
  // lost_ is still false, so a first connection that succeeds only records counts and leaves the
  // list empty. A failed one sets lost_, and the later success replays the controls.
  if (!Connect(&none)) Lose("");
  return true;
}

void ControlListener::Stop() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  conninfo_.clear();
}

int ControlListener::fd() const { return conn_ ? PQsocket(conn_) : -1; }

int ControlListener::WaitMs() const {
  if (conn_ || conninfo_.empty()) return -1;
  int64_t left = retryAtMs_ - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects and listens, then reads how often each control was sent: a
// control sent while the node was away is handed over once.
bool ControlListener::Connect(std::vector<uint32_t>* controls) {
  Status failure = kOk;
  std::string message;
  conn_ = ConnectPostgres(conninfo_, &failure, &message);
  if (!conn_) {
    if (!lost_) fprintf(stderr, "%s: cannot hear the other nodes: %s\n", Program(), message.c_str());
    lost_ = true;
    return false;
  }
  std::string channel = ControlChannel(conn_);
  // LISTEN comes before the SELECT: a control sent between the two is then announced, counted or
  // both, whereas the other order would leave a gap.
  PGresult* listen = channel.empty() ? nullptr : PQexec(conn_, ("LISTEN " + channel).c_str());
  // libpq reports a null result as a fatal error, so an empty channel name takes the failure path
  // below.
  bool listening = PQresultStatus(listen) == PGRES_COMMAND_OK;
  PQclear(listen);
  const char* values[1] = {service_.c_str()};
  PGresult* sent = listening ? PQexecParams(conn_,
                                            "SELECT control, sent FROM vantoria_controls "
                                            "WHERE service=$1 ORDER BY control",
                                            1, nullptr, values, nullptr, nullptr, 0)
                             : nullptr;
  if (!listening || PQresultStatus(sent) != PGRES_TUPLES_OK) {
    // The error text lives in the connection and must be read before PQfinish.
    std::string why = PostgresFailure(conn_, conninfo_);
    PQclear(sent);
    PQfinish(conn_);
    conn_ = nullptr;
    if (!lost_) fprintf(stderr, "%s: cannot hear the other nodes: %s\n", Program(), why.c_str());
    lost_ = true;
    return false;
  }
  for (int row = 0; row < PQntuples(sent); ++row) {
    uint32_t control = static_cast<uint32_t>(strtoul(PQgetvalue(sent, row, 0), nullptr, 10));
    int64_t count = strtoll(PQgetvalue(sent, row, 1), nullptr, 10);
    if (lost_) controls->push_back(control);
    seen_[control] = std::max(seen_[control], count);
  }
  PQclear(sent);
  if (lost_) {
    fprintf(stderr, "%s: the registry database on %s is back%s\n", Program(),
            ConninfoWhere(conninfo_).c_str(),
            controls->empty() ? "" : "; doing once what the farm may have sent meanwhile");
  }
  lost_ = false;
  pauseMs_ = 0;
  return true;
}

void ControlListener::Lose(const std::string& why) {
  if (conn_) {
    fprintf(stderr, "%s: lost the registry database (%s); serving on with what is loaded\n",
            Program(), why.c_str());
    PQfinish(conn_);
    conn_ = nullptr;
    lost_ = true;
  }
  // Runs 250, 500, 1000, 2000, 4000, 8000, then stays at 10000. Connect sets the pause back to 0
  // on success, so the next loss starts at 250 again.
  pauseMs_ = pauseMs_ ? std::min(pauseMs_ * 2, kMaxPauseMs) : kFirstPauseMs;
  retryAtMs_ = NowMs() + pauseMs_;
}

void ControlListener::Poll(std::vector<uint32_t>* controls) {
  if (conninfo_.empty()) return;
  if (!conn_) {
    if (NowMs() >= retryAtMs_ && !Connect(controls)) Lose("");
    return;
  }
  if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
    Lose(PostgresFailure(conn_, conninfo_));
    return;
  }
  while (PGnotify* notify = PQnotifies(conn_)) {
    std::string service, node;
    uint32_t control = 0;
    int64_t sent = 0;
    if (ParsePayload(notify->extra, &service, &control, &node, &sent) && service == service_) {
      int64_t& seen = seen_[control];
      // This node's own sender has told its service already.
      if (sent > seen && node != node_) controls->push_back(control);
      // Raised for this node's own sends too. With seen at 4, an own send numbered 5 is not handed
      // over but counts, and another node's 6 then is.
      seen = std::max(seen, sent);
    }
    PQfreemem(notify);
  }
}

}  // namespace platform::registry_db
