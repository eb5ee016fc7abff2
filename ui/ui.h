// Everything of the window-system stand-in, for code that wants it all.
#pragma once
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/inspect.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/resources.h"
#include "ui/services.h"
#include "ui/types.h"
#include "ui/window.h"
