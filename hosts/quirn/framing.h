// What HTTP/1.1 (RFC 9112) forbids in the framing of a request, judged
// once its head has arrived and before anything of it is acted on: a
// request the library would read otherwise than a proxy in front of it
// (two lengths, a length beside chunked coding, a target cut at a NUL) is
// refused rather than guessed at.
#pragma once
#include <cstddef>
#include <string>

namespace quirn {

// The header fields that decide how a request is framed, gathered one by
// one (every field of the head, repeats included).
class FramingFields {
 public:
  void Add(const char* name, const char* value);

  // 0 when the framing is sound; else the status to answer before closing
  // the connection:
  //   400  a field name holding a blank (whitespace before its colon: the
  //        library keeps it in the name, so "Content-Length : 5" would
  //        frame nothing here and a body for a proxy that trims it);
  //        Host missing from an HTTP/1.1 request, or given twice;
  //        Content-Length given twice with different values;
  //        Transfer-Encoding beside Content-Length, in an HTTP/1.0 request,
  //        empty, without "chunked" last, or with "chunked" twice;
  //   501  a transfer coding before the final "chunked" that the server
  //        does not know (it knows none but chunked).
  int Judge(const char* version) const;

 private:
  bool blankInName_ = false;
  int hosts_ = 0;
  int lengths_ = 0;
  bool lengthsDiffer_ = false;
  std::string length_;
  bool coded_ = false;
  std::string codings_;  // every Transfer-Encoding field, joined by commas
};

// The request target as the library hands it at the request line, before
// it decodes it in place: `raw` is its own buffer, ended at the space
// before the version (or earlier, at a NUL the client sent), `length` its
// length then. CleanTarget is false (400) for a missing target or one
// holding a control character, a space or DEL.
bool CleanTarget(const char* raw, size_t length);
// Once the head is in: true when the target ended where the version text
// begins, after the one space the library overwrote with its NUL. False
// (400) when a NUL the client sent cut the target short, so that what
// followed it would go unseen, and for a request without a version.
bool WholeTarget(const char* raw, size_t length, const char* version);

}  // namespace quirn
