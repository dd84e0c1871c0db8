#include "link/tool_link.h"
