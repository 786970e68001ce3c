// The thread policy now lives in core/threads.hpp, shared by all parts.
#pragma once

#include "core/threads.hpp"
