// The platform's umbrella header, as CE programs include it.
#pragma once

#include <windef.h>
#include <winerror.h>
#include <winbase.h>
#include <winnls.h>
#include <winreg.h>
#include <wingdi.h>
#include <winuser.h>
#include <kfuncs.h>
#include <dbgapi.h>
