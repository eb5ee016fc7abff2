// A dialog rendered as the text its reader would see.
#include "hosts/fmhost/dialog_text.h"

namespace fmhost {

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* Check(int state) { return state == 1 ? "[x]" : state == 2 ? "[-]" : "[ ]"; }

std::string Lines(const ui::ControlInfo& control) {
  if (control.items.empty()) return "    (empty)\n";
  std::string out;
  for (const ui::ItemInfo& item : control.items) {
    out += std::string("    ") + (item.selected ? "* " : "  ") + Quoted(item.text) + "\n";
  }
  return out;
}

}  // namespace

std::string DescribeDialog(const ui::DialogInfo& dialog) {
  std::string out;
  for (const ui::ControlInfo& c : dialog.controls) {
    if (!c.visible || c.kind == ui::ControlKind::Icon) continue;
    std::string state = c.enabled ? "" : " greyed";
    switch (c.kind) {
      case ui::ControlKind::Static:
        if (!c.text.empty()) out += "  label " + Quoted(c.text) + state + "\n";
        break;
      case ui::ControlKind::GroupBox:
        out += "  group " + Quoted(c.text) + state + "\n";
        break;
      case ui::ControlKind::PushButton:
        out += "  button " + Quoted(c.text) + (c.enabled ? "" : " greyed") +
               (c.isDefault ? " default" : "") + "\n";
        break;
      case ui::ControlKind::CheckBox:
        out += std::string("  check ") + Check(c.check) + " " + Quoted(c.text) + state + "\n";
        break;
      case ui::ControlKind::RadioButton:
        out += std::string("  radio ") + (c.check ? "(*)" : "( )") + " " + Quoted(c.text) + state + "\n";
        break;
      case ui::ControlKind::Edit:
        out += "  field " + std::to_string(c.id) + " " + Quoted(c.text) + state + "\n";
        break;
      case ui::ControlKind::ListBox:
        out += "  list " + std::to_string(c.id) + state + "\n" + Lines(c);
        break;
      case ui::ControlKind::ComboBox:
        out += "  choice " + std::to_string(c.id) + " " + Quoted(c.text) + state + "\n" + Lines(c);
        break;
      case ui::ControlKind::Icon:
        break;
    }
  }
  return out;
}

}  // namespace fmhost
