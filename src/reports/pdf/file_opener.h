#pragma once
// The report's viewer opener lives with the report store, which opens saved reports too.
#include "reports/file_opener.h"

namespace palox::pdf {

using reports::FileOpener;
using reports::XdgFileOpener;

}  // namespace palox::pdf
