// From the URL path a client asks for to the document on disk: what may
// reach the file system at all, and where it lies.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quirn {

// MHD's unescape step: percent escapes decoded in place. An escape that
// decodes to a NUL, or one that is malformed, leaves a control character
// in its place, which SafeUrlPath refuses: no name is cut short or guessed.
size_t UnescapeUrl(char* text);

// Whether a decoded URL path may name a document: it begins with "/", holds
// no control character, backslash or colon, no "." or ".." segment, no
// empty segment but a last one, and no ACL artefact or NOBROWSE mark in
// any case ("$quirn$.acl" reaches the same files on a file system that
// resolves names without regard to case).
bool SafeUrlPath(const char* path);

// A name the server never serves nor lists: an ACL file or directory, or
// the NOBROWSE mark, in any case (aclcore/placement.h).
bool IsAclMachineryName(std::string_view name);

// The physical (drive form) path of a URL path (without its leading "/",
// as the request helpers take it): a first segment beginning with "~" is a
// virtual path ("~rsm" included), anything else lies below the document
// root (which ends with a backslash). *base is the directory the path may
// not leave. False for an unknown virtual path or a path too long.
bool PhysicalPath(const char* documentRoot, const char* urlPath, std::string* physical, std::string* base);

}  // namespace quirn
