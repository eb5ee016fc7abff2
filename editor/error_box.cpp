// Message boxes and error texts: every message of the editor goes through here.
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "include/bounded.h"
#include "platform/errors.h"
#include "ui/services.h"

namespace editor {

namespace {

constexpr int kMessageSize = 1024;
constexpr int kWrapWidth = 80;
char systemErrorBuffer[kSystemErrorTextSize];

uint32_t BoxFlags(BoxKind kind) {
  switch (kind) {
    case BoxKind::Question:
      return ui::kMbYesNo | ui::kMbIconWarning | ui::kMbDefButton2;
    case BoxKind::Information:
      return ui::kMbOk | ui::kMbIconInformation;
    case BoxKind::Warning:
      break;
  }
  return ui::kMbOk | ui::kMbIconWarning;
}

// Breaks lines longer than the width at the last blank before it, as the
// system's message formatter does with a maximum width.
void WrapLines(char* text, int width) {
  int lineStart = 0;
  int lastBlank = -1;
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '\n') {
      lineStart = i + 1;
      lastBlank = -1;
      continue;
    }
    if (text[i] == ' ') lastBlank = i;
    if (i - lineStart >= width && lastBlank > lineStart) {
      text[lastBlank] = '\n';
      lineStart = lastBlank + 1;
      lastBlank = -1;
    }
  }
}

}  // namespace

int ErrorBoxV(ui::Hwnd owner, BoxKind kind, const char* format, va_list args) {
  char message[kMessageSize];
  vsnprintf(message, sizeof message, format, args);
  return ui::MessageBox(owner, message, kEditorTitle, BoxFlags(kind));
}

int ErrorBox(ui::Hwnd owner, BoxKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = ErrorBoxV(owner, kind, format, args);
  va_end(args);
  return result;
}

const char* SystemErrorText() {
  platform::Status code = platform::LastError();
  if (code == platform::kOk) {
    CopyBounded(systemErrorBuffer, kNoSystemErrorText, sizeof systemErrorBuffer);
    return systemErrorBuffer;
  }
  platform::FormatErrorText(code, systemErrorBuffer, sizeof systemErrorBuffer);
  // The platform names codes it has no text for this way.
  char unknown[40];
  snprintf(unknown, sizeof unknown, "Unknown error %u", code);
  if (strcmp(systemErrorBuffer, unknown) == 0) {
    snprintf(systemErrorBuffer, sizeof systemErrorBuffer, "Cannot translate error %d",
             static_cast<int>(code));
    return systemErrorBuffer;
  }
  WrapLines(systemErrorBuffer, kWrapWidth);
  return systemErrorBuffer;
}

}  // namespace editor
