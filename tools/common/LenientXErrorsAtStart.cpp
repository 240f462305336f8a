// Linked into a tool that may open a window on Linux but has no other reason
// to know about X11: installs the lenient handler before main runs.
#include "LenientXErrors.h"

namespace
{
const bool installed = [] {
    installLenientXErrorHandler();
    return true;
}();
} // namespace
