// The server's own pages: refusals, listings and content types.
#include "hosts/quirn/pages.h"

#include <strings.h>

#include <cctype>
#include <cstdio>

#include "config/config_snapshot.h"
#include "include/server_config.h"
#include "include/server_host.h"

namespace quirn {

namespace {

std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

const char* MessageText(int messageNumber, int status) {
  switch (messageNumber) {
    case server_host::kMessageUnauthorized:
      return "You must give a user name and password that this server accepts to see this document.";
    case server_host::kMessageForbidden: return "You do not have permission to see this document.";
    case server_host::kMessageUnreadable: return "The document you asked for is not on this server.";
  }
  switch (status) {
    case 400: return "The server could not understand the request.";
    case 403: return "You do not have permission to see this document.";
    case 404: return "The document you asked for is not on this server.";
    case 405: return "This document cannot be sent in answer to that method.";
    case 412: return "The document is not in the state the request's conditions ask for.";
    case 413: return "The request's body is larger than this server accepts.";
    case 416: return "The range asked for lies outside the document.";
    case 500: return "The server could not answer the request.";
    case 501: return "This server does not carry out that method.";
    case 503: return "The server is busy; try again shortly.";
  }
  return "";
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
  }
  return "";
}

std::string StatusPage(int status, const char* text) {
  char head[160];
  snprintf(head, sizeof head, "%d %s", status, ReasonPhrase(status));
  return std::string("<!DOCTYPE html>\n<html><head><title>") + head + "</title></head>\n<body><h1>" + head +
         "</h1>\n<p>" + EscapeHtml(text) + "</p>\n</body></html>\n";
}

std::string EncodeUrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ListingHead(const std::string& urlPath) {
  std::string title = "Index of " + EscapeHtml(urlPath);
  std::string page = "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head>\n<body><h1>" + title +
                     "</h1>\n<ul>\n";
  if (urlPath != "/") page += "<li><a href=\"../\">Parent directory</a></li>\n";
  return page;
}

void AppendListingLine(const ListingEntry& entry, std::string* page) {
  std::string shown = entry.name + (entry.directory ? "/" : "");
  *page += "<li><a href=\"" + EncodeUrlPath(shown) + "\">" + EscapeHtml(shown) + "</a>";
  if (!entry.directory) *page += " " + std::to_string(entry.size) + " bytes";
  *page += "</li>\n";
}

const char* ListingTail() { return "</ul>\n</body></html>\n"; }

std::string MimeTypeOf(const std::string& name) {
  const ExtensionMapEntry* table = ServerConfigInUse().extensionTable;
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot + 1 < name.size()) {
    std::string extension = name.substr(dot + 1);
    for (int row = 1; row < kExtensionTableRows && table[row].extension[0]; ++row) {
      if (strcasecmp(table[row].extension, extension.c_str()) == 0) return table[row].mimeType;
    }
  }
  return table[0].mimeType[0] ? table[0].mimeType : "application/octet-stream";
}

}  // namespace quirn
