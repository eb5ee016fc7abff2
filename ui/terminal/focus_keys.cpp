// Keys read in one go handed on to the widget that has the focus after each.
#include "ui/terminal/focus_keys.h"

namespace ui::terminal {

namespace fc = finalcut;

bool HasFocusWithin(const fc::FWidget* widget) {
  for (fc::FWidget* w = fc::FWidget::getFocusWidget(); w != nullptr; w = w->getParentWidget()) {
    if (w == widget) return true;
  }
  return false;
}

bool HandKeyToFocus(fc::FWidget* receiver, fc::FKeyEvent* event, bool* forwarding,
                    bool (*top)(const fc::FWidget*)) {
  fc::FWidget* focus = fc::FWidget::getFocusWidget();
  if (focus == nullptr || HasFocusWithin(receiver) || *forwarding) return false;
  *forwarding = true;
  for (fc::FWidget* w = focus; w != nullptr && (top == nullptr || !top(w));
       w = w->getParentWidget()) {
    fc::FApplication::sendEvent(w, event);
    if (event->isAccepted() || fc::FWidget::getFocusWidget() != focus || top == nullptr) break;
  }
  *forwarding = false;
  if (event->isAccepted() || fc::FWidget::getFocusWidget() != focus) {
    event->accept();
  } else {
    event->ignore();
  }
  return true;
}

}  // namespace ui::terminal
