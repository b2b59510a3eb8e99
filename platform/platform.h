// The one interface of the core to the operating system.
#pragma once
#include "platform/base.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/ui.h"
