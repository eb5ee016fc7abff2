// The template of the Test Access dialog TESTACL.
#pragma once
#include "ui/resources.h"

namespace editor {

constexpr int kTestAclControlCount = 17;
extern const ui::ControlTemplate kTestAclControls[kTestAclControlCount];

}  // namespace editor
