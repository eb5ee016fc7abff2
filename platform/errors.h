// Message texts for the result codes the system reports.
#pragma once
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

// The text for `code`, in this system's own words, without a trailing period
// or line end (short plain sentences). Unknown
// codes give "Unknown error %u". Copies at most size-1 bytes and always
// terminates when size > 0; returns the length of the full text.
uint32_t FormatErrorText(Status code, char* out, uint32_t size);

// The same text, whole, for callers that build messages as strings.
std::string ErrorText(Status code);

// The text and the code, as tools word a failure: "<text> (error 1016)".
std::string ErrorTextAndCode(Status code);

// The particulars of this process's last failure of `code`, for a failure
// whose cause lies outside (which host could not be reached, and what it
// said): the texts above end with ": " and them until an empty text clears
// them. One line; never a secret.
void SetErrorParticulars(Status code, const std::string& particulars);

}  // namespace platform
