#pragma once

#include <filesystem>

namespace zarn::setup::detail {

// Tests only: called with the complete temporary record file just before it
// is renamed into place, to stand for a crash at that moment.
extern void (*before_record_rename)(const std::filesystem::path& temp);

}  // namespace zarn::setup::detail
