// Stand-in for another host plugin: answers PlgGetState with a state fixed when it is built.
#include <cstdint>

#include "platform/base.h"

QOR_EXPORT std::int32_t QOR_API PlgGetState() { return QOR_TEST_STATE; }
