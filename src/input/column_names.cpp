/*
 * Splits the header line of a table into fields and derives location names from pairs of observed
 * and simulated columns. Both location_names and header_pairs split with header_fields, treat a
 * field that reads as a number as a sign that the line is not a header, skip the first field and
 * take the rest two by two. paired_name decides whether two names belong together; location_names
 * falls back on the observed name where they don't, while header_pairs reports them.
 */
#include "input/column_names.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace vetra {
namespace {

// Markers of the observed and the simulated column, longest first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMarkers = {{
    {"qobs", "qsim"},
    {"obs", "sim"},
    {"_o", "_s"},
    {"-o", "-s"},
    {".o", ".s"},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which a plain char of a
  // non-ASCII name can hold.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// What is left of a name once blanks and separators about it are gone.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kAround = " \t_-.:";
  const size_t first = text.find_first_not_of(kAround);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kAround);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> header_fields(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // One comma anywhere, even inside quotes, makes the whole line comma-separated. Blanks then stay
  // within a field, so "time, Obs 1,Sim 1" gives "time", "Obs 1" and "Sim 1".
  const bool commas = line.find(',') != std::string_view::npos;
  const auto separator = [commas](char c) { return commas ? c == ',' : c == ' ' || c == '\t'; };
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t') && commas) ++i;
    while (!commas && i < line.size() && separator(line[i])) ++i;
    // Only blank-separated lines end here, so trailing blanks add no field; with commas, "a,b,"
    // goes on to yield a third, empty field.
    if (!commas && i >= line.size()) break;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"') {
          // A doubled quote inside quotes stands for one quote character; a single one closes the
          // quoted part.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += line[i];
        }
      }
      while (i < line.size() && !separator(line[i])) field += line[i++];
    } else {
      while (i < line.size() && !separator(line[i])) field += line[i++];
    }
    const size_t end = field.find_last_not_of(" \t");
    field.erase(end == std::string::npos ? 0 : end + 1);
    fields.push_back(std::move(field));
    if (i >= line.size()) break;
    ++i;  // the separator
  }
  return fields;
}

bool looks_like_number(std::string_view field) {
  if (field.empty()) return false;
  const std::string text(field);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  // The whole field must be consumed, so "12" is a number and "12_obs" is not. strtod also accepts
  // "nan" and "inf", so columns with such names count as numbers.
  return end != text.c_str() && *end == '\0';
}

std::optional<std::vector<std::string>> location_names(std::string_view line, int32_t locations) {
  if (locations < 1) return std::nullopt;
  const std::vector<std::string> fields = header_fields(line);
  // One leading field plus two per location: 2 locations need exactly 5 fields, and the second
  // pair is fields 3 and 4.
  if (fields.size() != 1 + 2 * static_cast<size_t>(locations)) return std::nullopt;
  for (const std::string& field : fields)
    if (looks_like_number(field)) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(locations));
  for (int32_t k = 0; k < locations; ++k)
    names.push_back(pair_name(fields[1 + 2 * k], fields[2 + 2 * k]));
  return names;
}

std::string pair_name(std::string_view observed, std::string_view simulated) {
  return paired_name(observed, simulated).value_or(std::string(observed));
}

std::optional<std::string> paired_name(std::string_view observed, std::string_view simulated) {
  for (const auto& [o_marker, s_marker] : kMarkers) {
    // Something must remain besides the marker; this also keeps the size subtractions below from
    // wrapping around.
    if (observed.size() <= o_marker.size() || simulated.size() <= s_marker.size()) continue;
    // The marker at the start of both names, or at the end of both.
    if (equal_ignoring_case(observed.substr(0, o_marker.size()), o_marker) &&
        equal_ignoring_case(simulated.substr(0, s_marker.size()), s_marker)) {
      const std::string_view o = observed.substr(o_marker.size());
      // Only the marker ignores case; the remainders must match exactly, before trimming.
      // "QOBS_12" and "qsim_12" give "12", but "obs_12" and "sim-12" are no pair.
      if (o == simulated.substr(s_marker.size()) && !trimmed(o).empty())
        return std::string(trimmed(o));
    }
    // Longest markers must come first: "12_qobs" also ends in "obs", which would leave "12_q"
    // instead of "12".
    if (equal_ignoring_case(observed.substr(observed.size() - o_marker.size()), o_marker) &&
        equal_ignoring_case(simulated.substr(simulated.size() - s_marker.size()), s_marker)) {
      const std::string_view o = observed.substr(0, observed.size() - o_marker.size());
      if (o == simulated.substr(0, simulated.size() - s_marker.size()) && !trimmed(o).empty())
        return std::string(trimmed(o));
    }
  }
  return std::nullopt;
}

HeaderPairs header_pairs(std::string_view line) {
  HeaderPairs found;
  const std::vector<std::string> fields = header_fields(line);
  for (const std::string& field : fields)
    if (looks_like_number(field)) found.numbers = true;
  if (found.numbers || fields.size() < 2) return found;
  size_t k = 1;
  for (; k + 1 < fields.size(); k += 2)
    if (!paired_name(fields[k], fields[k + 1])) {
      found.unpaired.push_back(fields[k]);
      found.unpaired.push_back(fields[k + 1]);
    }
  // A last field without a partner also goes into unpaired, so the count below stays unset for it
  // too.
  if (k < fields.size()) {
    found.odd = true;
    found.unpaired.push_back(fields[k]);
  }
  if (found.unpaired.empty()) found.pairs = static_cast<int32_t>((fields.size() - 1) / 2);
  return found;
}

}  // namespace vetra
