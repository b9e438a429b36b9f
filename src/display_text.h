// What the operator reads, in its two forms: os/display_text.h.
#pragma once

#include "os/display_text.h"
