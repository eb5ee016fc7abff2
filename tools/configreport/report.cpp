// vantconfig's report: each value and where it came from.
#include "tools/configreport/report.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/server_config.h"
#include "include/server_host.h"
#include "platform/announce.h"
#include "platform/errors.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "realm/bauth.h"

namespace {

// Registry text may hold anything; control characters are shown escaped so
// that the report cannot drive the terminal.
std::string Shown(const char* text, size_t limit) {
  std::string out;
  size_t n = strnlen(text, limit);
  for (size_t i = 0; i < n; ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch < 0x20 || ch == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

template <size_t N>
std::string Shown(const char (&field)[N]) {
  return Shown(field, N);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class Printer {
 public:
  Printer(FILE* out, const ConfigLoadTrace& trace) : out_(out), trace_(trace) {}

  void Heading(const std::string& text) { fprintf(out_, "\n%s\n", text.c_str()); }

  // One setting: where it came from, its name and value, and why a value
  // present in the registry was not used.
  void Setting(const char* name, const std::string& value) {
    const ValueTrace* t = trace_.Find(name);
    bool read = t && t->outcome == ValueOutcome::kRead;
    std::string note;
    if (t && t->problem != ValueProblem::kNone && t->problem != ValueProblem::kMissing) {
      note = "  (ignored: " + DescribeProblem(*t) + ")";
    }
    Line(read ? "registry" : "default", name, value + note);
  }

  void Line(const char* origin, const std::string& name, const std::string& value) {
    std::string mark = origin[0] ? std::string("[") + origin + "]" : "";
    fprintf(out_, "  %-10s %-26s %s\n", mark.c_str(), name.c_str(), value.c_str());
  }

  // A REG_MULTI_SZ block, one string a line.
  void List(const char* name, const char* block, size_t size) {
    std::vector<std::string> strings;
    for (size_t pos = 0; pos < size && block[pos];) {
      size_t n = strnlen(block + pos, size - pos);
      strings.push_back(Shown(block + pos, n));
      pos += n + 1;
    }
    Setting(name, strings.empty() ? "(empty)" : Quoted(strings[0]));
    for (size_t i = 1; i < strings.size(); ++i) {
      fprintf(out_, "  %-10s %-26s %s\n", "", "", Quoted(strings[i]).c_str());
    }
  }

  // The heading of a table loaded from a sub-key.
  void TableHeading(const char* title, const TableTrace& table, const char* word,
                    const char* withoutKey = "the built-in rows are in use") {
    std::string how = table.end == EnumEnd::kNotOpened
                          ? "no " + table.key + " key: " + withoutKey
                          : table.key + ": " + DescribeEnd(table, word);
    Heading(std::string(title) + " (" + how + ")");
  }

  FILE* out() { return out_; }
  const ConfigLoadTrace& trace() { return trace_; }

 private:
  FILE* out_;
  const ConfigLoadTrace& trace_;
};

const char* YesNo(bool value) { return value ? "yes" : "no"; }

bool Read(const ConfigLoadTrace& trace, const char* name) {
  const ValueTrace* t = trace.Find(name);
  return t && t->outcome == ValueOutcome::kRead;
}

void PrintHttps(Printer& p, const ServerConfig& s) {
  p.Heading(s.securePort && s.certificateFile[0] && s.certificateKeyFile[0]
                ? "HTTPS (on: vantconfig --test checks the certificates)"
                : "HTTPS (off: it needs SecurePortNo, CertificateFile and CertificateKeyFile)");
  p.Setting("SecurePortNo", s.securePort ? std::to_string(s.securePort) : std::string("0 (off)"));
  p.Setting("CertificateFile", s.certificateFile[0] ? Quoted(Shown(s.certificateFile)) : std::string("(none)"));
  p.Setting("CertificateKeyFile",
            s.certificateKeyFile[0] ? Quoted(Shown(s.certificateKeyFile)) : std::string("(none)"));
  p.Setting("BasicAuthenticationHttpsOnly",
            std::string(YesNo(s.basicAuthenticationHttpsOnly)) +
                (s.basicAuthenticationHttpsOnly ? " (credentials over plain HTTP are sent to HTTPS)" : ""));
}

void PrintServer(Printer& p, const ServerConfig& s) {
  p.Heading("Server");
  p.Setting("PortNo", std::to_string(s.port) + " (\"" + s.portText + "\")");
  // Where a running server is, which its --port and --listen may have
  // put elsewhere than PortNo.
  for (const platform::Announcement& a : platform::ListAnnouncedWindows(server_host::kAddressesAnnouncement))
    p.Line("", "", "(the running server serves at " + a.title + ")");
  p.Setting("MaxListenBacklog", std::to_string(s.listenBacklog));
  p.Setting("ACLCacheLimit", std::to_string(s.aclCacheLimit) + " files in the ACL cache");
  p.Setting("Directory", Quoted(Shown(s.documentDirectory)));
  if (g_virtualServerTable.servers[0].name[0]) {
    p.Line("", "", "(a request uses the directory of the virtual server it selects)");
  }
  p.Setting("BrowsingEnabled", YesNo(s.browsingEnabled));
  p.Setting("DefaultFileName", Quoted(Shown(s.defaultFileName)));
  static const char* const kLinkRules[] = {"never", "when the link's owner owns its target", "always"};
  p.Setting("FollowSymbolicLinks", std::to_string(s.followSymbolicLinks) + " (" +
                                       kLinkRules[s.followSymbolicLinks] + ")");
  p.Setting("RequestHeadTimeout", std::to_string(s.requestHeadTimeout) + " seconds");
  p.Setting("MaxConnectionsPerAddress", s.maxConnectionsPerAddress
                                            ? std::to_string(s.maxConnectionsPerAddress)
                                            : std::string("0 (no limit)"));
  PrintHttps(p, s);

  p.Heading("Logging");
  p.Setting("LoggingEnabled", YesNo(s.loggingEnabled));
  p.Setting("LogFormatFlags", std::to_string(s.logFormatFlags));
  p.Setting("LogPeriod", std::to_string(s.logPeriod));
  p.Setting("LogDirectory", Quoted(Shown(s.logDirectory)) +
                                (Read(p.trace(), "LogDirectory") ? "" : " (the Windows directory)"));
  p.Setting("LogTemplate", Quoted(Shown(s.logTemplate)));
  p.Line("derived", "template uses %R", YesNo(s.templateUsesR));
  p.Setting("LogURLPath", std::to_string(s.logUrlPaths));
  const LogTypeList& list = s.logTypeList;
  if (!list.strings) {
    p.Setting("LogEntries\\LogTypes", "(no list)");
    return;
  }
  std::vector<std::string> strings;
  for (size_t pos = 0; pos < list.size && list.strings[pos];) {
    size_t n = strnlen(list.strings.get() + pos, list.size - pos);
    strings.push_back(Shown(list.strings.get() + pos, n));
    pos += n + 1;
  }
  p.Setting("LogEntries\\LogTypes", std::to_string(strings.size()) + " strings");
  for (size_t i = 0; i < strings.size(); i += 2) {
    std::string value = i + 1 < strings.size() ? Quoted(strings[i + 1]) : "(no value)";
    p.Line("", "  " + Quoted(strings[i]), value);
  }
}

void PrintTables(Printer& p, const ServerConfig& s) {
  const ConfigLoadTrace& t = p.trace();
  p.TableHeading("Extensions", t.extensionMapping, "value");
  bool mapped = t.extensionMapping.end != EnumEnd::kNotOpened;
  const char* origin0 = Read(t, "DefaultMIMEType") ? "registry" : "default";
  const ValueTrace* mime = t.Find("DefaultMIMEType");
  std::string note = mime && mime->problem != ValueProblem::kNone &&
                             mime->problem != ValueProblem::kMissing
                         ? "  (DefaultMIMEType ignored: " + DescribeProblem(*mime) + ")"
                         : "";
  for (int i = 0; i < kExtensionTableRows && s.extensionTable[i].extension[0]; ++i) {
    const ExtensionMapEntry& row = s.extensionTable[i];
    p.Line(i == 0 ? origin0 : (mapped ? "registry" : "default"), Shown(row.extension),
           Shown(row.mimeType) + (i == 0 ? note : ""));
  }

  p.TableHeading("Icons", t.mimeIconMap, "value");
  mapped = t.mimeIconMap.end != EnumEnd::kNotOpened;
  for (int i = 0; i < kIconTableRows && s.iconTable[i].mimeType[0]; ++i) {
    const IconMapEntry& row = s.iconTable[i];
    const char* origin = mapped ? "registry" : "default";
    if (i == 0) origin = Read(t, "DefaultIcon") ? "registry" : "default";
    if (i == 1) origin = Read(t, "FolderIcon") ? "registry" : "default";
    p.Line(origin, Shown(row.mimeType), Quoted(Shown(row.icon)));
  }

  p.TableHeading("Scripts", t.scriptExtMap, "value", "no scripts");
  for (int i = 0; i < kScriptTableRows && s.scriptTable[i].extension[0]; ++i) {
    p.Line("registry", Shown(s.scriptTable[i].extension), Quoted(Shown(s.scriptTable[i].program)));
  }
}

std::string GopherType(char type) {
  unsigned char ch = static_cast<unsigned char>(type);
  char text[16];
  if (ch > 0x20 && ch < 0x7f) {
    snprintf(text, sizeof text, "'%c' (%u)", ch, ch);
  } else {
    snprintf(text, sizeof text, "%u", ch);
  }
  return text;
}

void PrintProxy(Printer& p, const ServerConfig& s) {
  p.Heading("Proxy");
  p.Setting("ProxyServerEnabled", YesNo(s.proxyServerEnabled));
  p.Setting("ProxyCAMHTTP", Quoted(Shown(s.proxyCamHttp)));
  p.Setting("ProxyCAMGopher", Quoted(Shown(s.proxyCamGopher)));
  p.Setting("ProxyCAMFTP", Quoted(Shown(s.proxyCamFtp)));
  p.Setting("ProxyDefaultGopherIcon", Quoted(Shown(s.proxyDefaultGopherIcon)));
  p.Setting("ProxyCachingEnabled", YesNo(s.proxyCachingEnabled));
  p.List("ProxyExcludeURLs", s.proxyExcludeUrls, sizeof s.proxyExcludeUrls);
  p.List("ProxyCacheExcludeURLs", s.proxyCacheExcludeUrls, sizeof s.proxyCacheExcludeUrls);
  p.Setting("ProxyCacheDirectory", Quoted(Shown(s.proxyCacheDirectory)));
  p.Setting("ProxyCacheMaxSize", std::to_string(s.proxyCacheMaxSize));
  p.Setting("ProxyCachePurgeTime", std::to_string(s.proxyCachePurgeTime) + " s");
  p.List("ProxyCacheURLsUnused", s.proxyCacheUrlsUnused, sizeof s.proxyCacheUrlsUnused);
  p.List("ProxyCacheTimesUnused", s.proxyCacheTimesUnused, sizeof s.proxyCacheTimesUnused);
  p.Setting("ProxyCacheDefaultUnused", std::to_string(s.proxyCacheDefaultUnused) + " s");
  p.List("ProxyCacheURLsLifetime", s.proxyCacheUrlsLifetime, sizeof s.proxyCacheUrlsLifetime);
  p.List("ProxyCacheTimesLifetime", s.proxyCacheTimesLifetime, sizeof s.proxyCacheTimesLifetime);
  p.Setting("ProxyCacheDefaultLifetime", std::to_string(s.proxyCacheDefaultLifetime) + " s");
  p.Setting("ProxyChain", Quoted(Shown(s.proxyChain)));

  const GopherTypeTable& g = s.gopherTypes;
  p.TableHeading("Gopher types", p.trace().gopherTypeMap, "value");
  const char* origin = g.builtIn ? "default" : "registry";
  for (int i = 0; i < kGopherTypeRows; ++i) {
    const GopherTypeEntry& record = g.records[i];
    std::string icon = Quoted(Shown(record.icon ? record.icon : "", kIconPathSize));
    if (record.type == 0) {
      p.Line(origin, "(any other)", "icon " + icon);
      break;
    }
    p.Line(origin, GopherType(record.type),
           Shown(record.mimeType ? record.mimeType : "", kMimeTypeSize * 4) + "  icon " + icon);
  }
}

void PrintVirtual(Printer& p, const ServerConfig& s) {
  const ConfigLoadTrace& t = p.trace();
  p.TableHeading("Virtual servers", t.virtualServerMap, "subkey",
                 g_virtualServerTable.servers[0].name[0] ? "the table is kept as it was"
                                                         : "no virtual servers");
  if (g_virtualServerTable.servers[0].name[0] && !VirtualServerDirectory("Default")) {
    fprintf(p.out(), "  (no server is named \"Default\": a request for any other name gets no "
                     "virtual server)\n");
  }
  for (int i = 0; i < kMaxVirtualServers && g_virtualServerTable.servers[i].name[0]; ++i) {
    const VirtualServer& v = g_virtualServerTable.servers[i];
    fprintf(p.out(), "  %d %s\n", i, Shown(v.name).c_str());
    p.Line("", "  Directory", Quoted(Shown(v.directory)));
    p.Line("", "  DefaultFileName", Quoted(Shown(v.defaultFileName)));
    p.Line("", "  RealmName", Quoted(Shown(v.realmName)));
    p.Line("", "  Description", Quoted(Shown(v.description)));
    p.Line("", "  Scripts", Quoted(Shown(v.scripts)));
    p.Line("", "  BrowsingEnabled", YesNo(v.browsingEnabled != 0));
    p.Line("", "  CGI scripts allowed", YesNo(v.noCgiScripts == 0));
    p.Line("", "  BasicAuthentication", YesNo(v.basicAuthenticationEnabled != 0));
    const ServerCertificate& own = s.serverCertificates[i];
    if (own.certificateFile[0] || own.certificateKeyFile[0]) {
      p.Line("", "  CertificateFile", Quoted(Shown(own.certificateFile)));
      p.Line("", "  CertificateKeyFile", Quoted(Shown(own.certificateKeyFile)));
    }
  }

  p.TableHeading("Virtual paths", t.virtualPathMap, "value",
                 g_virtualPathTable.paths[0].name[0] ? "the table is kept as it was"
                                                     : "no virtual paths");
  for (int i = 0; i < kMaxVirtualPaths && g_virtualPathTable.paths[i].name[0]; ++i) {
    const VirtualPath& v = g_virtualPathTable.paths[i];
    p.Line("registry", Shown(v.name), Quoted(Shown(v.directory)));
  }
}

void PrintRealms(Printer& p) {
  const TableTrace& t = p.trace().realms;
  p.Heading(t.end == EnumEnd::kNotOpened
                ? std::string("Realms (no Realms key: the cache is empty)")
                : "Realms (" + std::to_string(t.read) + " in the cache)");
  std::vector<bauth::RealmRecord*> realms;
  for (bauth::RealmRecord* r = bauth::FirstRealm(); r; r = r->next) realms.push_back(r);
  // The cache is newest first; show them in registry order.
  for (auto it = realms.rbegin(); it != realms.rend(); ++it) {
    bauth::RealmRecord* r = *it;
    std::string source;
    if (IsModuleRealmTable(r->module)) {
      source = "users and groups from its module";
    } else if (r->module.VerifyUserPassword) {
      source = "passwords checked by its module";
    } else {
      source = std::to_string(r->users.numEntries) + " users, " +
               std::to_string(r->groups.numEntries) + " groups";
      if (r->module.EncryptionMethod) source += ", stored form by its module";
    }
    p.Line("registry", Shown(r->name), source);
  }
}

}  // namespace

void PrintReport(FILE* out, const ConfigLoadTrace& trace, const ReportOptions& options) {
  Printer p(out, trace);
  const ServerConfig& s = g_serverConfig;
  if (!options.skippedOnly) {
    fprintf(out, "Effective configuration of the installation in %s\n",
            platform::PrefixDir().c_str());
    fprintf(out, "Registry: %s\n", platform::RegStoreDescription().c_str());
    if (trace.parametersKeyOpened) {
      fprintf(out, "Key HKEY_LOCAL_MACHINE\\%s\n", ParametersKey);
    } else if (trace.openStatus == platform::kFileNotFound) {
      fprintf(out, "Key HKEY_LOCAL_MACHINE\\%s does not exist: every setting is at its default\n",
              ParametersKey);
    } else {
      // A registry that cannot be read is not an empty one.
      fprintf(out,
              "Key HKEY_LOCAL_MACHINE\\%s cannot be read (%s, error %u): every setting is at its "
              "default\n",
              ParametersKey, platform::ErrorText(trace.openStatus).c_str(), trace.openStatus);
    }
    PrintServer(p, s);
    PrintTables(p, s);
    PrintVirtual(p, s);
    PrintRealms(p);
    PrintProxy(p, s);
    p.Heading("Skipped");
  }
  if (trace.skips.empty()) fprintf(out, "  nothing\n");
  for (const ConfigSkip& skip : trace.skips) {
    fprintf(out, "  %s: %s\n", Shown(skip.where.c_str(), skip.where.size()).c_str(),
            Shown(skip.why.c_str(), skip.why.size()).c_str());
  }
}
