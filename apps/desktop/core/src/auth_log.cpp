/*
 * Routes the auth library's log records into the desktop's log by installing a sink that converts
 * each record's fields and level.
 */
#include <zarn/auth/log.hpp>
#include <zarn/desktop/log.hpp>

namespace zarn::desktop::log {

void forward_auth_records() {
  auth::set_log_sink(
      [](auth::LogLevel level, std::string_view target, std::string_view message, std::vector<auth::LogField> in) {
        std::vector<Field> fields;
        fields.reserve(in.size());
        for (auto& f : in) {
          if (auto* text = std::get_if<std::string>(&f.value)) fields.push_back(display_field(f.name, *text));
          else fields.push_back(field(f.name, std::get<std::uint64_t>(f.value)));
        }
        // Only Warn keeps its level; anything else is written as Info.
        write(level == auth::LogLevel::Warn ? Level::Warn : Level::Info, target, message, std::move(fields));
      });
}

}  // namespace zarn::desktop::log
