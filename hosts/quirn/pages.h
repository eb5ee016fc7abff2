// What the server writes itself: the short pages of its refusals, the
// listing of a directory, and the type of a document.
#pragma once
#include <string>
#include <vector>

namespace quirn {

// The server's texts for the message numbers the request helpers pass
// (1014, 1015, 1006), and for its own answers (by status).
const char* MessageText(int messageNumber, int status);

// A short HTML page for `status` with `text`.
std::string StatusPage(int status, const char* text);

// The reason phrase of a status.
const char* ReasonPhrase(int status);

struct ListingEntry {
  std::string name;
  bool directory = false;
  unsigned long long size = 0;
};

// The listing page of the directory that `urlPath` (decoded, ending with
// "/") names, in pieces so that it can be sent while the directory is
// read: the head, one line per entry, the tail. Names are escaped for HTML
// and for the URL.
std::string ListingHead(const std::string& urlPath);
void AppendListingLine(const ListingEntry& entry, std::string* page);
const char* ListingTail();

// The MIME type of a file name by the extension table (its extension in
// upper case, no dot), else the table's "(Default)" row.
std::string MimeTypeOf(const std::string& name);

// Percent-encodes what may not stand in a URL path as it is.
std::string EncodeUrlPath(const std::string& path);

}  // namespace quirn
