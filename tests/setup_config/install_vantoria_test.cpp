#include "tests/setup_config/setup_fixture.h"
