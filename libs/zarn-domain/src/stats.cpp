/*
 * Offers two ways to get a TimeRange, from a bare name or from a JSON node, and instantiates the
 * JSON code for the statistics types.
 */
#include <zarn/domain/stats.hpp>

namespace zarn::domain {

// Looks the name up directly, with no JSON quoting around it.
json::Result<TimeRange> time_range_from_name(std::string_view name) {
  return json::detail::variant_from_name<TimeRange>(name);
}

json::Result<TimeRange> time_range_from_command(const json::Node& value) {
  return json::deserialize<TimeRange>(value, json::Road::value);
}

}  // namespace zarn::domain

ZARN_JSON_INSTANTIATE(zarn::domain::TimeRange);
ZARN_JSON_INSTANTIATE(zarn::domain::NamedCount);
ZARN_JSON_INSTANTIATE(zarn::domain::TimeSeries);
ZARN_JSON_INSTANTIATE(zarn::domain::TimeSeriesPoint);
ZARN_JSON_INSTANTIATE(zarn::domain::Heatmap);
ZARN_JSON_INSTANTIATE(zarn::domain::AgentStatRow);
ZARN_JSON_INSTANTIATE(zarn::domain::DashboardSnapshot);
