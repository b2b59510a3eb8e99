// PlgGetDirectLink: from a page link to the direct link, and what is done with it.
#pragma once
#include <cstdint>

std::int32_t ResolveLink(const char* pageLink);
